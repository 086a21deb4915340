#pragma once

// Set while the virtual audio device is inside the application's audio callback, so that an
// allocation counter can tell allocations made there from every other one.
struct AudioThreadProbe
{
    static thread_local bool insideAudioCallback;
};
