#!/usr/bin/env bash
# The internet radio the tests listen to, all on 127.0.0.1:
# - icecast2 with two mounts fed by ezstream, /radio.mp3 (MP3, 128 kbit/s)
#   and /radio.ogg (Ogg Vorbis), each a loop of three 3-second songs with
#   titles of their own, so the title changes every 3 s;
# - tinyproxy twice: open, and asking for user "tone" with password "well";
# - hostile-radio.py: faulty and hostile answers, and playlists.
# Everything lives under DIR; as root, icecast2 runs as user icecast2.
#
#   radio-servers.sh start DIR   prints NAME=VALUE lines (ports, log files)
#   radio-servers.sh stop DIR
set -euo pipefail

command=${1:?start or stop}
dir=$(realpath -m "${2:?state directory}")
here=$(dirname "$(realpath "$0")")

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

stop() {
    for pidfile in "$dir"/*.pid; do
        [[ -f $pidfile ]] || continue
        kill "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    done
}

# Waits until PORT takes connections. (Asking Icecast for "/" can crash it:
# it finds its web folder and has no handler for a folder.)
wait_for_port() {
    for _ in $(seq 300); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "radio-servers: nothing listens on port $1; the logs:" >&2
    tail -n 20 "$dir"/log/* >&2 || true
    return 1
}

# Waits until URL answers (a stream: its first bytes); patient, for a loaded machine.
wait_for() {
    for _ in $(seq 300); do
        curl -s -o /dev/null --max-time 1 "$1" && return 0
        [[ $? == 28 ]] && return 0  # a live stream: it answered and went on
        sleep 0.1
    done
    echo "radio-servers: $1 did not answer; the logs:" >&2
    tail -n 20 "$dir"/log/* >&2 || true
    return 1
}

# The songs, made once and kept between starts.
make_media() {
    local media=$dir/media
    mkdir -p "$media"
    rm -f "$dir/mp3.m3u" "$dir/ogg.m3u"
    local n=0
    for song in "Song A:440" "Song B:660" "Song C:880"; do
        n=$((n + 1))
        local title=${song%%:*} freq=${song##*:}
        echo "$media/song$n.mp3" >>"$dir/mp3.m3u"
        echo "$media/song$n.ogg" >>"$dir/ogg.m3u"
        [[ -f $media/song$n.ogg ]] && continue
        ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=f=$freq:d=3" -ac 2 -ar 44100 \
            -c:a libmp3lame -b:a 128k -metadata title="$title" -metadata artist="Tonewell" "$media/song$n.mp3"
        ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=f=$freq:d=3" -ac 2 -ar 44100 \
            -c:a libvorbis -q:a 2 -metadata title="$title" -metadata artist="Tonewell" -f ogg "$media/song$n.ogg.part"
        mv "$media/song$n.ogg.part" "$media/song$n.ogg"
    done
}

ezstream_config() {  # mount format playlist
    cat <<XML
<ezstream>
  <servers><server><hostname>127.0.0.1</hostname><port>$icecast_port</port><password>hackme</password></server></servers>
  <streams><stream>
    <mountpoint>/$1</mountpoint><format>$2</format><public>No</public>
    <stream_name>Tonewell Test Radio</stream_name><stream_genre>Tones</stream_genre><stream_bitrate>128</stream_bitrate>
  </stream></streams>
  <intakes><intake><type>playlist</type><filename>$3</filename><stream_once>No</stream_once></intake></intakes>
  <metadata><format_str>@a@ - @t@</format_str></metadata>
</ezstream>
XML
}

case $command in
start)
    stop
    find "$dir" -mindepth 1 -maxdepth 1 ! -name media -exec rm -rf {} + 2>/dev/null || true
    mkdir -p "$dir/log"
    make_media
    icecast_port=$(free_port)
    owner=""
    if [[ $(id -u) == 0 ]]; then
        owner="<changeowner><user>icecast2</user><group>icecast</group></changeowner>"
        chown -R icecast2:icecast "$dir/log"
    fi
    cat >"$dir/icecast.xml" <<XML
<icecast>
  <limits><clients>50</clients><sources>4</sources><burst-size>65536</burst-size>
    <source-timeout>60</source-timeout></limits>
  <authentication><source-password>hackme</source-password><admin-user>admin</admin-user>
    <admin-password>hackme</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$icecast_port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>$dir/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>$owner</security>
</icecast>
XML
    icecast2 -c "$dir/icecast.xml" >/dev/null 2>&1 &
    echo $! >"$dir/icecast.pid"
    wait_for_port "$icecast_port"
    for kind in mp3:MP3 ogg:Ogg; do
        name=${kind%%:*}
        ezstream_config "radio.$name" "${kind##*:}" "$dir/$name.m3u" >"$dir/ezstream-$name.xml"
        chmod 600 "$dir/ezstream-$name.xml"
        ezstream -c "$dir/ezstream-$name.xml" >"$dir/log/ezstream-$name.log" 2>&1 &
        echo $! >"$dir/ezstream-$name.pid"
    done

    proxy_user=""
    [[ $(id -u) == 0 ]] && proxy_user="User nobody
Group nogroup"
    for proxy in open auth; do
        port=$(free_port)
        touch "$dir/$proxy-proxy.log"
        chmod 666 "$dir/$proxy-proxy.log"
        {
            echo "Port $port"
            echo "Listen 127.0.0.1"
            echo "Allow 127.0.0.1"
            echo "Timeout 60"
            echo "LogFile \"$dir/$proxy-proxy.log\""
            echo "LogLevel Connect"
            echo "MaxClients 20"
            echo "$proxy_user"
            [[ $proxy == auth ]] && echo "BasicAuth tone well"
        } >"$dir/$proxy-proxy.conf"
        tinyproxy -d -c "$dir/$proxy-proxy.conf" >/dev/null 2>&1 &
        echo $! >"$dir/$proxy-proxy.pid"
        declare "${proxy}_port=$port"
    done

    hostile_port=$(free_port)
    python3 "$here/hostile-radio.py" "$hostile_port" "$dir/media" "$icecast_port" \
        >"$dir/log/hostile.log" 2>&1 &
    echo $! >"$dir/hostile.pid"

    wait_for "http://127.0.0.1:$icecast_port/radio.mp3"
    wait_for "http://127.0.0.1:$icecast_port/radio.ogg"
    wait_for "http://127.0.0.1:$hostile_port/noicy.mp3"
    (( SECONDS > 10 )) && echo "radio-servers: up after $SECONDS s" >&2
    echo "ICECAST_PORT=$icecast_port"
    echo "PROXY_PORT=$open_port"
    echo "AUTH_PROXY_PORT=$auth_port"
    echo "HOSTILE_PORT=$hostile_port"
    echo "PROXY_LOG=$dir/open-proxy.log"
    ;;
stop)
    stop
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
