#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// The test thread owns the framework's initialiser, so it is the message thread; tests pump
// the message loop to let notifications arrive.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
