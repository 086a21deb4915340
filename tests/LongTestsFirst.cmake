# Read by ctest after it has listed the tests (LongTestsFirst: the long ones first, and the few
# that must run alone). With several tests at a time, the longest start first, so that none is left running alone at the end: ctest orders by the times it measured,
# and a fresh build has measured none. Seconds, roughly, in the slowest instrumented build.
set(_lumora_long_tests
    StageFaults.BackspaceHeldThroughAThousandRowsWhileDraggingAndPlayingKeepsEveryIndexValid 80
    SetListFile.KilledAtRandomMomentsWhileSavingItLeavesTheOldOrTheNewList 60
    Images.GeneratorRedrawsTheCommittedPictures 40
    Images.WindowDrawsCopiesAveragedForItsBoxes 30
    Images.PicturesHaveTransparentSurroundingsAndOpaqueBodies 25
    SetOrder.TheSongThatFollowsIsTheOneTheListShows 20
    JackOutput.AServerStoppedMidSongIsShownAndTheSongGoesOnWhenItStartsAgain 18
    Joins.ACutRecordingPlaysBackWholeAtEveryBlockSize 17
    DecoderRefusal.CraftedAndRandomFilesGetNoReaderAndPlaySilence 16
    Gapless.AMedleyOfFourMp3sPlaysBackAsOneRecording 16
    Joins.EveryFileRateOnEveryDeviceRateGoesOnWithTheNextSong 15
    SetOrder.ASongStartedNowIsFollowedByTheOneAfterIt 12
    KeyLink.EverySongSendsItsOwnKeyOnTheWire 12
    SetOrder.UnreadableSongsArePassedOverAndASetOfThemStops 10)
# Their time grows with the load of the machine (47 s alone on 15 cores for the longest in the
# plain build, past 120 s beside other builds): their time limit, there to end a hang, is the
# instrumented builds' 900 s in every build.
while(_lumora_long_tests)
    list(POP_FRONT _lumora_long_tests _name _seconds)
    set_tests_properties(${_name} PROPERTIES COST ${_seconds} TIMEOUT 900)
endwhile()

# A test that times how long the message thread is kept from its messages runs alone: a test
# beside it on the two cores would take the time it measures.
set_tests_properties(SongLoading.ALongListFromSlowStorageNeverBlocksTheWindowNorTheSong
    SetListAutosave.TheCallingThreadIsNeverBlockedLongWhileAThousandSongSetIsWritten PROPERTIES RUN_SERIAL TRUE)
# So does the one that times each song's MIDI against its first frame out of a real-time device.
set_tests_properties(SongMidi.EveryStartSendsTheSongsMessagesOnceInOrderAsItIsHeard PROPERTIES RUN_SERIAL TRUE)
# And the band view's: the page following a song within 200 ms, the WebSocket's times within
# 200 ms of the frame heard.
set_tests_properties(BandViewServer.ThePageInABrowserFollowsTheShowAndReconnects
    BandViewProgram.ThePageReconnectsWhenThePlayerStartsAgain
    BandViewPlaying.RemainingFollowsTheHeardFrameAcrossAWholeSong PROPERTIES RUN_SERIAL TRUE)
# A key held on the display's keyboard goes to whichever window has the focus; the OSC flood
# test times a thread hop and a block against a real-time device.
set_tests_properties(HeldAndFlooded.PageDownHeldForTwoSecondsStepsExactlyOneSong
    HeldAndFlooded.AnOscFloodLeavesAPedalsCommandActingWithinABlockAndTwoMs PROPERTIES RUN_SERIAL TRUE)
# And the two that time the message thread while a song opens slowly, and MIDI against a latency.
set_tests_properties(SlowOpen.ANextSongSlowToOpenNeverHoldsTheMessageThreadAndKeepsItsWait
    SongMidiHeard.ASongsMessagesGoOutAsItsFirstFrameIsHeardThroughTheDevicesLatency PROPERTIES RUN_SERIAL TRUE)
# And the one that times the message thread while a command's song opens slowly.
set_tests_properties(CommandOpen.ASongSlowToOpenNeverHoldsTheMessageThreadAndStartsWhenOpen PROPERTIES RUN_SERIAL TRUE)
