// Posting, sending and taking messages.
#include <chrono>

#include "state.h"

namespace twwin {

namespace {

using Clock = std::chrono::steady_clock;

// In a key message's lPrivate: the character its key typed, as twPostKeyMessage was told.
constexpr uint32_t kCharacterGiven = 0x80000000u;

// The character a key types when none was given: letters in lower case ('A' gives 'a'), digits,
// space, backspace, tab and escape as their own codes, Return as '\r', and 0 for anything else,
// which makes twTranslateMessage post nothing.
uint32_t default_character(WPARAM key) {
    if (key >= 'A' && key <= 'Z') return static_cast<uint32_t>(key - 'A' + 'a');
    if ((key >= '0' && key <= '9') || key == VK_SPACE || key == VK_BACK || key == VK_TAB || key == VK_ESCAPE)
        return static_cast<uint32_t>(key);
    return key == VK_RETURN ? '\r' : 0;
}

// A null hwnd matches any window; min and max both 0 match every message, otherwise the range is
// inclusive at both ends.
bool matches(const MSG &msg, HWND hwnd, UINT min, UINT max) {
    if (hwnd && msg.hwnd != hwnd) return false;
    return (min == 0 && max == 0) || (msg.message >= min && msg.message <= max);
}

std::shared_ptr<Queue> queue_of(HWND hwnd) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Window *window = r.find(hwnd);
    return window ? window->queue : nullptr;
}

// Refused once the thread is gone or TW_MAX_POSTED messages already wait; the message is stamped
// with now_ms() and carries extra as its lPrivate.
int post_to(const std::shared_ptr<Queue> &queue, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
            uint32_t extra = 0) {
    std::lock_guard lock(queue->mutex);
    if (!queue->alive) return fail(TW_ERROR_INVALID_THREAD, 0);
    if (queue->posted.size() >= TW_MAX_POSTED) return fail(TW_ERROR_QUEUE_FULL, 0);
    queue->post({hwnd, msg, wParam, lParam, now_ms(), {0, 0}, extra});
    return 1;
}

// Runs the window procedure on this thread and hands its result to the waiting sender through
// complete.
void serve(const std::shared_ptr<PendingSend> &send) {
    complete(send, call_procedure(send->hwnd, send->message, send->wParam, send->lParam));
}

// Serves the sends aimed at this thread and destroys its orphaned windows.
void serve_waiting(const std::shared_ptr<Queue> &me) {
    // The queue lock is held only while taking work, never while a procedure runs, since a
    // procedure may itself post or send to this queue; one send per pass, so orphans that arrive
    // meanwhile are destroyed too.
    for (;;) {
        std::shared_ptr<PendingSend> send;
        std::vector<HWND> orphans;
        {
            std::lock_guard lock(me->mutex);
            orphans.swap(me->orphans);
            if (!me->sends.empty()) {
                send = std::move(me->sends.front());
                me->sends.pop_front();
            }
        }
        for (HWND orphan : orphans) destroy_window(orphan, false);
        if (!send) return;
        serve(send);
    }
}

enum class Take { Message, Quit, Nothing };

// Takes (or looks at) the first matching posted message, else a pending quit.
Take take(const std::shared_ptr<Queue> &me, MSG *msg, HWND hwnd, UINT min, UINT max, bool remove) {
    std::lock_guard lock(me->mutex);
    // Marks every post so far as looked at; twWaitMessage compares posts against this.
    me->posts_seen = me->posts;
    for (auto it = me->posted.begin(); it != me->posted.end(); ++it)
        if (matches(*it, hwnd, min, max)) {
            if (msg) *msg = *it;
            // Only the first match is taken, so posted messages leave in the order they came.
            if (remove) me->posted.erase(it);
            return Take::Message;
        }
    // A quit is given only when no posted message matches; it comes back as WM_QUIT with a null
    // window and the exit code in wParam, and a peek without removal leaves it pending.
    if (me->quit) {
        if (msg) *msg = {nullptr, WM_QUIT, static_cast<WPARAM>(me->quit_code), 0, now_ms(), {0, 0}, 0};
        if (remove) me->quit = false;
        return Take::Quit;
    }
    return Take::Nothing;
}

bool filter_ok(HWND hwnd) {
    // A null filter means every window; otherwise the window must still exist.
    if (!hwnd) return true;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.find(hwnd) != nullptr;
}

uint64_t arrivals(const std::shared_ptr<Queue> &me) {
    std::lock_guard lock(me->mutex);
    return me->arrivals;
}

// Waits until something comes for this thread after `seen`, or `until` passes.
bool wait_for_arrival(const std::shared_ptr<Queue> &me, uint64_t seen, Clock::time_point until) {
    std::unique_lock lock(me->mutex);
    // The caller reads arrivals before serving and looking, so anything arriving in between has
    // already changed the count and ends the wait at once instead of being missed.
    auto ready = [&] { return me->arrivals != seen; };
    // max means no deadline; the timed wait returns false when until passes with nothing new.
    if (until == Clock::time_point::max()) {
        me->arrived.wait(lock, ready);
        return true;
    }
    return me->arrived.wait_until(lock, until, ready);
}

enum class Sent { Answered, Gone, TimedOut };

// Sends to another thread's window; `timeout_ms` < 0 waits without limit.
Sent send_across(const std::shared_ptr<Queue> &target, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                 bool serve_others, long timeout_ms, LRESULT *result) {
    const std::shared_ptr<Queue> &me = current_queue();
    // The sender's queue is recorded so the served send can wake this thread.
    auto send = std::make_shared<PendingSend>(PendingSend{hwnd, msg, wParam, lParam, me});
    {
        std::shared_ptr<Window> window;
        {
            Registry &r = registry();
            std::lock_guard lock(r.mutex);
            // The registry lock is released before the target's lock is taken, so the two are
            // never held together here.
            const auto it = r.windows.find(reinterpret_cast<uintptr_t>(hwnd));
            if (it != r.windows.end()) window = it->second;
        }
        std::lock_guard lock(target->mutex);
        // A window is marked destroyed before its sends are cancelled under this lock.
        if (!target->alive || !window || window->destroyed) {
            *result = 0;
            return Sent::Gone;
        }
        target->sends.push_back(send);
        target->wake();
    }
    // A negative timeout waits without limit.
    const auto until = timeout_ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::shared_ptr<PendingSend> incoming;
        {
            std::unique_lock lock(me->mutex);
            // Sends aimed at this thread are served while waiting unless serve_others is false, so
            // two threads sending to each other can both go on.
            auto ready = [&] { return send->done || (serve_others && !me->sends.empty()); };
            bool in_time = true;
            if (until == Clock::time_point::max())
                me->arrived.wait(lock, ready);
            else
                in_time = me->arrived.wait_until(lock, until, ready);
            // A finished send is read even when time has just run out; a cancelled one reports
            // Gone with whatever result it holds.
            if (send->done) {
                *result = send->result;
                return send->cancelled ? Sent::Gone : Sent::Answered;
            }
            if (!in_time) break;
            // Reached only when the wait ended because sends were pending, so front() exists.
            incoming = std::move(me->sends.front());
            me->sends.pop_front();
        }
        serve(incoming);
    }
    // Out of time: withdrawn if still waiting; if being served, its answer is dropped.
    std::lock_guard lock(target->mutex);
    std::erase(target->sends, send);
    *result = 0;
    return Sent::TimedOut;
}

}  // namespace

}  // namespace twwin

using namespace twwin;

extern "C" {

int twPostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null window posts to this thread's own queue, with no window in the message.
    if (!hwnd) return twPostThreadMessage(twGetCurrentThreadId(), msg, wParam, lParam);
    const std::shared_ptr<Queue> queue = queue_of(hwnd);
    if (!queue) return fail(TW_ERROR_INVALID_WINDOW, 0);
    return post_to(queue, hwnd, msg, wParam, lParam);
}

int twPostThreadMessage(uint32_t threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Queue> queue;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        if (const auto it = r.queues.find(threadId); it != r.queues.end()) queue = it->second;
    }
    if (!queue) return fail(TW_ERROR_INVALID_THREAD, 0);
    return post_to(queue, nullptr, msg, wParam, lParam);
}

int twPostKeyMessage(HWND hwnd, UINT msg, WPARAM virtualKey, LPARAM lParam, uint32_t character) {
    const std::shared_ptr<Queue> queue = queue_of(hwnd);
    if (!queue) return fail(TW_ERROR_INVALID_WINDOW, 0);
    // The top bit marks that a character was given; the character keeps its low 21 bits, enough
    // for every Unicode code point, e.g. 0x1F600 stays whole.
    return post_to(queue, hwnd, msg, virtualKey, lParam, kCharacterGiven | (character & 0x1FFFFF));
}

// A quit is a flag, not a queue entry: posting it twice keeps one, with the last exit code;
// bumping posts lets twWaitMessage see it.
void twPostQuitMessage(int exitCode) {
    const std::shared_ptr<Queue> &me = current_queue();
    std::lock_guard lock(me->mutex);
    me->quit = true;
    me->quit_code = exitCode;
    ++me->posts;
    me->wake();
}

LRESULT twSendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                             LRESULT *result) {
    LRESULT answer = 0;
    const std::shared_ptr<Queue> target = queue_of(hwnd);
    if (!target) {
        if (result) *result = 0;
        return fail(TW_ERROR_INVALID_WINDOW, 0);
    }
    // A send to a window of this same thread calls the procedure directly, with no queue and no
    // timeout.
    if (target == current_queue()) {
        answer = call_procedure(hwnd, msg, wParam, lParam);
        if (result) *result = answer;
        return 1;
    }
    // SMTO_BLOCK keeps this thread from serving incoming sends while it waits.
    const Sent sent = send_across(target, hwnd, msg, wParam, lParam, !(flags & SMTO_BLOCK),
                                  static_cast<long>(timeoutMs), &answer);
    // The answer is written even when the send failed; it is 0 then.
    if (result) *result = answer;
    if (sent == Sent::Gone) return fail(TW_ERROR_INVALID_WINDOW, 0);
    if (sent == Sent::TimedOut) return fail(TW_ERROR_TIMEOUT, 0);
    return 1;
}

LRESULT twSendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const std::shared_ptr<Queue> target = queue_of(hwnd);
    if (!target) return fail(TW_ERROR_INVALID_WINDOW, 0);
    if (target == current_queue()) return call_procedure(hwnd, msg, wParam, lParam);
    LRESULT answer = 0;
    // Waits without limit and serves incoming sends meanwhile; a cancelled send fails as an
    // invalid window.
    if (send_across(target, hwnd, msg, wParam, lParam, true, -1, &answer) == Sent::Gone)
        return fail(TW_ERROR_INVALID_WINDOW, 0);
    return answer;
}

int twPeekMessage(MSG *msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    if (!filter_ok(hwnd)) return fail(TW_ERROR_INVALID_WINDOW, 0);
    const std::shared_ptr<Queue> &me = current_queue();
    // Sends waiting for this thread are served before posted messages are looked at.
    serve_waiting(me);
    return take(me, msg, hwnd, min, max, remove & PM_REMOVE) != Take::Nothing;
}

int twGetMessage(MSG *msg, HWND hwnd, UINT min, UINT max) {
    // -1 marks an error, kept apart from 0, which means quit.
    if (!msg) return fail(TW_ERROR_INVALID_PARAMETER, -1);
    if (!filter_ok(hwnd)) return fail(TW_ERROR_INVALID_WINDOW, -1);
    const std::shared_ptr<Queue> &me = current_queue();
    for (;;) {
        // Read before serving and taking, so anything arriving after take found nothing still ends
        // the wait below.
        const uint64_t seen = arrivals(me);
        serve_waiting(me);
        switch (take(me, msg, hwnd, min, max, true)) {
        case Take::Message:
            return msg->message == WM_QUIT ? 0 : 1;  // however it was posted
        case Take::Quit:
            return 0;
        case Take::Nothing:
            break;
        }
        // The filtered window may have been destroyed meanwhile; without this check the loop would
        // wait on for a window that can no longer get messages.
        if (hwnd && !filter_ok(hwnd)) return fail(TW_ERROR_INVALID_WINDOW, -1);
        wait_for_arrival(me, seen, Clock::time_point::max());
    }
}

int twWaitMessage(UINT timeoutMs) {
    const std::shared_ptr<Queue> &me = current_queue();
    // UINT32_MAX means no limit.
    const auto until = timeoutMs == UINT32_MAX ? Clock::time_point::max()
                                               : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const uint64_t seen = arrivals(me);
        serve_waiting(me);
        {
            std::lock_guard lock(me->mutex);
            // Returns 1 for posts no take has looked at yet, or a pending quit; sends alone are
            // served but do not end the wait.
            if (me->posts != me->posts_seen || me->quit) return 1;
        }
        // 0 once the time passes with nothing new.
        if (!wait_for_arrival(me, seen, until)) return 0;
    }
}

LRESULT twDispatchMessage(const MSG *msg) {
    // A message with no window has no procedure to call, so it gives 0.
    if (!msg || !msg->hwnd) return 0;
    const std::shared_ptr<Queue> queue = queue_of(msg->hwnd);
    if (!queue) return fail(TW_ERROR_INVALID_WINDOW, 0);
    // Only the thread owning the window may run its procedure.
    if (queue != current_queue()) return fail(TW_ERROR_WRONG_THREAD, 0);
    return call_procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

int twTranslateMessage(const MSG *msg) {
    // Only WM_KEYDOWN yields a character.
    if (!msg || msg->message != WM_KEYDOWN) return 0;
    const uint32_t character =
        msg->lPrivate & kCharacterGiven ? msg->lPrivate & ~kCharacterGiven : default_character(msg->wParam);
    if (!character) return 0;
    // WM_CHAR goes to the key's window, with the key's lParam.
    return twPostMessage(msg->hwnd, WM_CHAR, character, msg->lParam);
}

UINT twRegisterWindowMessage(const char *name) {
    // A null or empty name is refused.
    if (!name || !*name) return fail(TW_ERROR_INVALID_PARAMETER, 0u);
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // The same name always gets the same id back.
    if (const auto it = r.messages.find(name); it != r.messages.end()) return it->second;
    // Ids above 0xFFFF are refused, and the counter is not advanced.
    if (r.next_message > 0xFFFF) return fail(TW_ERROR_OUT_OF_MEMORY, 0u);
    return r.messages[name] = r.next_message++;
}

}  // extern "C"
