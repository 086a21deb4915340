#include "web/WebSettings.h"

WebSettings WebSettings::fromXml (const juce::String& text)
{
    WebSettings settings;
    const auto xml = juce::parseXML (text);

    if (xml == nullptr || !xml->hasTagName ("web"))
        return settings;

    settings.enabled = xml->getBoolAttribute ("enabled", false);
    const auto address = juce::IPAddress (xml->getStringAttribute ("address", settings.address));
    // A name, a malformed address or an IPv6 one (the dialog offers IPv4 interfaces) would make
    // the server bind something else than was meant.
    if (!address.isNull() && !address.isIPv6 && address.toString() == xml->getStringAttribute ("address").trim())
        settings.address = address.toString();

    const auto port = xml->getIntAttribute ("port", settings.port);
    // 0 takes any free port (the tests' players do).
    settings.port = juce::isPositiveAndBelow (port, 65536) ? port : settings.port;
    settings.pinHash = xml->getStringAttribute ("pinHash");
    return settings;
}

juce::String WebSettings::toXml() const
{
    juce::XmlElement xml ("web");
    xml.setAttribute ("enabled", enabled ? "1" : "0");
    xml.setAttribute ("address", address);
    xml.setAttribute ("port", port);

    if (pinHash.isNotEmpty())
        xml.setAttribute ("pinHash", pinHash);

    return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) + "\n";
}
