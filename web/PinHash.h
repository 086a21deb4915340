#pragma once

#include <juce_core/juce_core.h>

// The control PIN as web.xml keeps it: a random salt and the SHA-256 of salt and PIN, hashed
// again many times so that a copied settings file does not give the PIN away at once:
// "sha256:ROUNDS:SALT:HASH" (hex). The PIN itself is never kept or traced. Any thread.
class PinHash
{
public:
    static juce::String make (const juce::String& pin);
    static bool matches (const juce::String& pin, const juce::String& stored);

private:
    static juce::String hash (const juce::String& saltHex, const juce::String& pin, int rounds);

    static constexpr int rounds = 20000;
};
