# Two parts of the framework keep an idle program awake, and are built here from patched copies:
# - the X11 window peer paints from a timer that ticks at the display's rate (100 Hz when the
#   display names none) for as long as the window exists. In the copy the tick slows down to once
#   a second at the first tick with nothing to paint and stops once the back-buffer is let go; a
#   repaint brings it back at the display's rate. A view that changes ten times a second (a
#   playing song's time) then costs two ticks per change, not ten.
# - the timer thread wakes at least every 100 ms even when its next timer is seconds away (the
#   cap bounded an error: a timer started during its sleep had the whole sleep counted off its
#   first period). In the copy a timer started, restarted or rearmed counts from its own start,
#   and the thread sleeps until the next timer is due (at most a second).
# Everything else is the installed module as it stands.

include(${CMAKE_CURRENT_LIST_DIR}/JucePatching.cmake)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_FILE}")

# The window peer.
file(READ "${JUCE_MODULES_DIR}/juce_gui_basics/native/juce_linux_Windowing.cpp" _windowing)

# repaint() wakes the tick.
_lumora_replace_once(_windowing
"            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }"
"            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        wakeVBlankTimer();
    }")

# The repaint manager tells whether anything is left to do.
_lumora_replace_once(_windowing
"        void repaint (Rectangle<int> area)
        {"
"        bool hasNothingToPaint() const
        {
            return regionsNeedingRepaint.isEmpty()
                   && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;
        }

        bool holdsImage() const          { return image.isValid(); }

        void repaint (Rectangle<int> area)
        {")

# Each tick checks for idleness; the timer runs at the display's interval (the original compared
# an interval in milliseconds with a rate in hertz, so it restarted on every move).
_lumora_replace_once(_windowing
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }

    void updateVBlankTimer()
    {"
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        slowVBlankTimerWhenIdle();
    }

    void slowVBlankTimerWhenIdle()
    {
        if (! vBlankListeners.isEmpty() || repainter == nullptr || ! repainter->hasNothingToPaint())
            return;

        if (! repainter->holdsImage())
            vBlankManager.stopTimer();
        else if (vBlankManager.getTimerInterval() != 1000)
        {
            // Once a second is enough to let go of the back-buffer after its three idle seconds.
            vBlankManager.startTimer (1000);
        }
    }

    void wakeVBlankTimer()
    {
        if (vBlankManager.getTimerInterval() != vBlankIntervalMs)
            vBlankManager.startTimer (vBlankIntervalMs);
    }

    void updateVBlankTimer()
    {")

_lumora_replace_once(_windowing
"            if (vBlankManager.getTimerInterval() != frequencyToUse)
                vBlankManager.startTimerHz (frequencyToUse);
        }
    }"
"            vBlankIntervalMs = jmax (1, 1000 / frequencyToUse);
        }

        if (vBlankManager.getTimerInterval() != vBlankIntervalMs)
            vBlankManager.startTimer (vBlankIntervalMs);
    }

    int vBlankIntervalMs = 10;")

_lumora_use_patched(juce_gui_basics "native/juce_linux_Windowing.cpp" _windowing)

# The timer thread.
file(READ "${JUCE_MODULES_DIR}/juce_events/timers/juce_Timer.cpp" _timer)

_lumora_replace_once(_timer
"        auto lastTime = Time::getMillisecondCounter();
        ReferenceCountedObjectPtr<CallTimersMessage> messageToSend (new CallTimersMessage());

        while (! threadShouldExit())
        {
            auto now = Time::getMillisecondCounter();
            auto elapsed = (int) (now >= lastTime ? (now - lastTime)
                                                  : (std::numeric_limits<uint32>::max() - (lastTime - now)));
            lastTime = now;

            auto timeUntilFirstTimer = getTimeUntilFirstTimer (elapsed);"
"        ReferenceCountedObjectPtr<CallTimersMessage> messageToSend (new CallTimersMessage());

        while (! threadShouldExit())
        {
            auto timeUntilFirstTimer = getTimeUntilFirstTimer();")

_lumora_replace_once(_timer
"            wait (jlimit (1, 100, timeUntilFirstTimer));"
"            wait (jlimit (1, 1000, timeUntilFirstTimer));")

_lumora_replace_once(_timer
"            first.countdownMs = timer->timerPeriodMs;"
"            first.countdownMs = timer->timerPeriodMs + millisecondsSinceCountdown();")

_lumora_replace_once(_timer
"        timers.push_back ({ t, t->timerPeriodMs });"
"        timers.push_back ({ t, t->timerPeriodMs + millisecondsSinceCountdown() });")

_lumora_replace_once(_timer
"        auto newCountdown = t->timerPeriodMs;"
"        auto newCountdown = t->timerPeriodMs + millisecondsSinceCountdown();")

# Countdowns are counted off under the lock, from the time they were last counted off; a timer
# armed since then is given that time back.
_lumora_replace_once(_timer
"    int getTimeUntilFirstTimer (int numMillisecsElapsed)
    {
        const LockType::ScopedLockType sl (lock);

        if (timers.empty())
            return 1000;

        for (auto& t : timers)
            t.countdownMs -= numMillisecsElapsed;"
"    // Called with the lock held; the unsigned difference is right across the counter's wrap.
    int millisecondsSinceCountdown() const noexcept
    {
        return (int) (Time::getMillisecondCounter() - countedDownAt);
    }

    int getTimeUntilFirstTimer()
    {
        const LockType::ScopedLockType sl (lock);

        const auto numMillisecsElapsed = millisecondsSinceCountdown();
        countedDownAt += (uint32) numMillisecsElapsed;

        if (timers.empty())
            return 1000;

        for (auto& t : timers)
            t.countdownMs -= numMillisecsElapsed;")

_lumora_replace_once(_timer
"    std::vector<TimerCountdown> timers;
"
"    std::vector<TimerCountdown> timers;
    uint32 countedDownAt = Time::getMillisecondCounter();
")

_lumora_use_patched(juce_events "timers/juce_Timer.cpp" _timer)
