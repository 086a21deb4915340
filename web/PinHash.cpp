/*
 * Makes and checks salted PIN hashes. Both directions run the same repeated SHA-256; a check takes
 * the salt and the round count from the stored text, so hashes made with another count still
 * match.
 */
#include "web/PinHash.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
juce::String randomSaltHex()
{
    juce::MemoryBlock salt (16, true);
    juce::FileInputStream urandom (juce::File ("/dev/urandom"));

    if (!urandom.openedOk() || urandom.read (salt.getData(), (int) salt.getSize()) != (int) salt.getSize())
        juce::Random::getSystemRandom().fillBitsRandomly (salt.getData(), salt.getSize());

    return juce::String::toHexString (salt.getData(), (int) salt.getSize(), 0);
}
} // namespace

juce::String PinHash::make (const juce::String& pin)
{
    const auto salt = randomSaltHex();
    return "sha256:" + juce::String (rounds) + ":" + salt + ":" + hash (salt, pin, rounds);
}

bool PinHash::matches (const juce::String& pin, const juce::String& stored)
{
    const auto parts = juce::StringArray::fromTokens (stored, ":", {});

    if (parts.size() != 4 || parts[0] != "sha256")
        return false;

    const auto storedRounds = parts[1].getIntValue();

    // Bounds the work that a stored text can ask for.
    if (storedRounds < 1 || storedRounds > 1000000)
        return false;

    const auto computed = hash (parts[2], pin, storedRounds);
    // Compared whole, whatever differs first.
    auto difference = computed.length() ^ parts[3].length();

    // The loop covers the shorter length only; the XOR of the lengths above keeps a mere prefix
    // from matching.
    for (int i = 0; i < juce::jmin (computed.length(), parts[3].length()); ++i)
        difference |= (int) (computed[i] ^ parts[3][i]);

    return difference == 0;
}

juce::String PinHash::hash (const juce::String& saltHex, const juce::String& pin, int roundCount)
{
    juce::MemoryBlock data;
    data.loadFromHexString (saltHex);
    data.append (pin.toRawUTF8(), pin.getNumBytesAsUTF8());
    auto digest = juce::SHA256 (data).getRawData();

    // Starts at 1 because the digest above is the first round: a count of 3 loops twice, each time
    // hashing the last digest followed by salt and PIN.
    for (int i = 1; i < roundCount; ++i)
    {
        digest.append (data.getData(), data.getSize());
        digest = juce::SHA256 (digest).getRawData();
    }

    return juce::String::toHexString (digest.getData(), (int) digest.getSize(), 0);
}
