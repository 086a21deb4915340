/*
 * Maps each setting to a small file and back. Every getter reads the disk anew, as nothing is
 * cached, and every setter ends in replace, which swaps in a complete new file. For the lock, OSC
 * and the fade, a missing file is no error: the getter answers unlocked, the defaults of Osc, or
 * no value.
 */
#include "app/SettingsFolder.h"

#include "base/Trace.h"

juce::File SettingsFolder::file (const juce::String& name)
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = configHome.isNotEmpty() ? juce::File (configHome)
                                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("lumora-trova").getChildFile (name);
}

bool SettingsFolder::replace (const juce::File& target, const juce::String& text)
{
    target.getParentDirectory().createDirectory();
    // The temporary file sits in the target's own folder, so the move can be a plain rename; from
    // another file system it would be a copy, which a crash could cut short.
    const auto temporary = target.getSiblingFile (target.getFileName() + ".new");

    if (temporary.replaceWithText (text) && temporary.moveFileTo (target))
        return true;

    Trace::line ("Setting not saved: " + target.getFullPathName());
    return false;
}

bool SettingsFolder::isShowLocked()
{
    // A missing file reads as empty text and so counts as unlocked; trim drops the line end that
    // keepShowLocked writes.
    return file ("show-lock").loadFileAsString().trim() == "locked";
}

void SettingsFolder::keepShowLocked (bool locked)
{
    replace (file ("show-lock"), locked ? "locked\n" : "unlocked\n");
}

SettingsFolder::Osc SettingsFolder::osc()
{
    Osc settings;
    const auto xml = juce::parseXML (file ("osc.xml"));

    if (xml == nullptr)
        return settings;

    // The port falls back to the default of 9000 when the attribute is absent or outside 0 to
    // 65535: 70000 and -1 both give 9000.
    const auto port = xml->getIntAttribute ("port", settings.port);
    // 0 takes any free port (the tests' players do).
    settings.port = juce::isPositiveAndBelow (port, 65536) ? port : settings.port;
    settings.fromNetwork = xml->getBoolAttribute ("fromNetwork", false);
    settings.unlockFromNetwork = xml->getBoolAttribute ("unlockFromNetwork", false);
    return settings;
}

void SettingsFolder::keepOsc (const Osc& settings)
{
    juce::XmlElement xml ("osc");
    xml.setAttribute ("port", settings.port);
    xml.setAttribute ("fromNetwork", settings.fromNetwork);
    xml.setAttribute ("unlockFromNetwork", settings.unlockFromNetwork);
    replace (file ("osc.xml"), xml.toString());
}

std::optional<double> SettingsFolder::fadeSeconds()
{
    const auto xml = juce::parseXMLIfTagMatches (file ("fade.xml"), "fade");

    // Without the attribute check, a fade element lacking seconds would read as 0.0, which the
    // caller could not tell from a kept fade of zero.
    if (xml == nullptr || ! xml->hasAttribute ("seconds"))
        return std::nullopt;

    return xml->getDoubleAttribute ("seconds");
}

void SettingsFolder::keepFadeSeconds (double seconds)
{
    juce::XmlElement xml ("fade");
    xml.setAttribute ("seconds", seconds);
    replace (file ("fade.xml"), xml.toString());
}

WebSettings SettingsFolder::web()
{
    return WebSettings::fromXml (file ("web.xml").loadFileAsString());
}

void SettingsFolder::keepWeb (const WebSettings& settings)
{
    replace (file ("web.xml"), settings.toXml());
}
