# Sourced by the benchmarks: makes their media into $media (once) from
# music-like material, tones over pink noise, so encoders work for their bits.
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
mkdir -p "$media"
[[ -f $media/long.wav ]] || ff -f lavfi -i "sine=f=220:d=600" -f lavfi -i "anoisesrc=c=pink:a=0.1:d=600" \
    -f lavfi -i "sine=f=1375:d=600" -filter_complex "[0][1][2]amix=inputs=3,volume=2[m];[m]pan=stereo|c0=c0|c1=c0" \
    -ar 44100 "$media/long.wav"
[[ -f $media/5min.mp3 ]] || ff -t 300 -i "$media/long.wav" -c:a libmp3lame -b:a 192k "$media/5min.mp3"
[[ -f $media/5min.ogg ]] || ff -t 300 -i "$media/long.wav" -c:a libvorbis -q:a 5 "$media/5min.ogg"
[[ -f $media/5min_float.wav ]] || ff -t 300 -i "$media/long.wav" -c:a pcm_f32le "$media/5min_float.wav"
[[ -f $media/10min_vbr.mp3 ]] || ff -i "$media/long.wav" -c:a libmp3lame -q:a 2 "$media/10min_vbr.mp3"
[[ -f $media/20s.mp3 ]] || ff -t 20 -i "$media/long.wav" -c:a libmp3lame -b:a 192k "$media/20s.mp3"
[[ -f $media/20s.wav ]] || ff -i "$media/20s.mp3" "$media/20s.wav"
true
