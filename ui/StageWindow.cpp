#include "ui/StageWindow.h"

#include "base/Trace.h"
#include "ui/FullScreenHint.h"

namespace
{
const char* const placementTag = "STAGEVIEW";

// The saved bounds when some monitor still shows them, else their size on the main monitor.
juce::Rectangle<int> onAMonitor (juce::Rectangle<int> saved)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    // Any overlap with a monitor is enough to keep the saved place. Bounds starting at x 2000 with
    // a single 1920-wide monitor overlap nothing, so a 960-wide window is centred at x 480 if that
    // whole width is usable.
    for (const auto& display : displays.displays)
        if (display.totalArea.intersects (saved))
            return saved;

    const auto* primary = displays.getPrimaryDisplay();
    return primary != nullptr ? primary->userArea.withSizeKeepingCentre (saved.getWidth(), saved.getHeight()) : saved;
}
} // namespace

StageWindow::StageWindow (Show& show, AudioOutput& audioOutput, juce::LookAndFeel& windowLook,
                          std::function<bool (const juce::KeyPress&)> mainWindowKeys, std::function<void()> onClose)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons, false),
      view (show, audioOutput),
      forwardKey (std::move (mainWindowKeys)),
      closed (std::move (onClose))
{
    setLookAndFeel (&windowLook);
    setUsingNativeTitleBar (true);
    // The view is a member, so the window must not delete it; true sizes the window to the view.
    setContentNonOwned (&view, true);
    setResizable (true, false);
    setResizeLimits (320, 180, 16384, 16384);
    setWantsKeyboardFocus (true);
    restorePlacement();
}

StageWindow::~StageWindow()
{
    savePlacement();
    // Detached here because the view, a member, is destroyed before the base class that points to
    // it.
    clearContentComponent();
    setLookAndFeel (nullptr);
}

void StageWindow::closeButtonPressed()
{
    if (closed)
        closed();
}

// F11 is the stage window's own; every other key is the main window's, as if it had the keyboard.
bool StageWindow::keyPressed (const juce::KeyPress& key)
{
    // The match includes modifiers, so F11 with Shift or Ctrl is forwarded like other keys.
    if (key == juce::KeyPress (juce::KeyPress::F11Key))
    {
        setStageFullScreen (! fullScreen);
        return true;
    }

    return forwardKey != nullptr && forwardKey (key);
}

//==============================================================================
juce::Rectangle<int> StageWindow::monitorArea() const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    return display != nullptr ? display->totalArea : getScreenBounds();
}

void StageWindow::setStageFullScreen (bool on)
{
    // Also protects windowedBounds: a second "on" would overwrite it with the full-screen bounds.
    if (on == fullScreen)
        return;

    fullScreen = on;

    if (on)
    {
        windowedBounds = getBounds();
        setBounds (monitorArea());
    }

    // On leaving, the window manager is asked first, so that the windowed bounds are the last
    // thing requested.
    askWindowManagerForFullScreen (on);

    if (! on)
        setBounds (windowedBounds);

    savePlacement();
}

void StageWindow::askWindowManagerForFullScreen (bool on)
{
    if (auto* peer = getPeer())
        FullScreenHint::ask (peer->getNativeHandle(), on);
}

void StageWindow::closedByMusician()
{
    // Only sets the flag; the next savePlacement(), at the latest the destructor's, writes it.
    openAtNextStart = false;
}

bool StageWindow::wasOpenAtQuit()
{
    const auto saved = juce::parseXMLIfTagMatches (placementFile(), placementTag);
    return saved != nullptr && saved->getBoolAttribute ("open");
}

//==============================================================================
juce::File StageWindow::placementFile()
{
    // Only an absolute path counts; a relative one is treated as if the variable were not set.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = configHome.startsWithChar ('/')
                          ? juce::File (configHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("lumora-trova").getChildFile ("stage-view.xml");
}

// Opens where it was last, at its size, full-screen again when it was (on the monitor it is on).
void StageWindow::restorePlacement()
{
    const auto saved = juce::parseXMLIfTagMatches (placementFile(), placementTag);
    auto bounds = juce::Rectangle<int> (view.getWidth(), view.getHeight());

    // A missing attribute reads as 0, so the minimum sizes also cover an incomplete file.
    if (saved != nullptr)
        bounds = { saved->getIntAttribute ("x"), saved->getIntAttribute ("y"), juce::jmax (320, saved->getIntAttribute ("width")),
                   juce::jmax (180, saved->getIntAttribute ("height")) };

    // Without a known screen there is nothing to place it on; the first time, it opens centred.
    if (const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (saved != nullptr ? onAMonitor (bounds)
                                    : primary->userArea.withSizeKeepingCentre (bounds.getWidth(), bounds.getHeight()));

    windowedBounds = getBounds();
    // Creates the native peer; without it the full-screen request below would reach no window
    // manager.
    addToDesktop();
    setVisible (true);

    if (saved != nullptr && saved->getBoolAttribute ("fullScreen"))
        setStageFullScreen (true);
}

// Written beside and renamed over the old copy: a crash leaves one or the other.
void StageWindow::savePlacement() const
{
    juce::XmlElement xml (placementTag);
    auto windowed = fullScreen ? windowedBounds : getBounds();

    // A window opened at a place has its frame's corner put there by the window manager, title
    // bar and all: the frame's corner is kept, or each reopening would land a title bar lower.
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            windowed.translate (-frame->getLeft(), -frame->getTop());

    xml.setAttribute ("x", windowed.getX());
    xml.setAttribute ("y", windowed.getY());
    xml.setAttribute ("width", windowed.getWidth());
    xml.setAttribute ("height", windowed.getHeight());
    xml.setAttribute ("fullScreen", fullScreen);
    xml.setAttribute ("monitor", monitorArea().toString());
    xml.setAttribute ("open", openAtNextStart);

    const auto file = placementFile();
    file.getParentDirectory().createDirectory();
    const auto temporary = file.getSiblingFile (file.getFileName() + ".new");

    if (! (xml.writeTo (temporary) && temporary.moveFileTo (file)))
        Trace::line ("Stage view placement not saved: " + file.getFullPathName());
}
