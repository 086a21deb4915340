/*
 * Defines the flag, which starts as false on every thread.
 */
#include "harness/AudioThreadProbe.h"

thread_local bool AudioThreadProbe::insideAudioCallback = false;
