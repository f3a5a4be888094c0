// The application's settings, in declaration order: X(kind, name, Name, key, default).
// Kinds: Bool, Int (signed 64-bit), UInt (unsigned 64-bit), Double, Text, Data (bytes),
// OptText and OptData (may be none). Defaults are built in; nothing registers them.
#pragma once

#define DOVOVO_PREFERENCES(X)                                                                                   \
    X(Text, recordingOutputFolderPath, RecordingOutputFolderPath, "movieOutputFolderPath",                      \
      defaultRecordingFolderPath())                                                                             \
    X(Text, recordingBaseFilename, RecordingBaseFilename, "recordingBaseFilename", "Recording")                 \
    X(Bool, recordingOpenWhenFinished, RecordingOpenWhenFinished, "recordingOpenWhenFinished", true)            \
    X(Bool, hideWhenRecording, HideWhenRecording, "hideWhenRecording", true)                                    \
    X(Bool, showSelfInRecording, ShowSelfInRecording, "showSelfInRecording", false)                             \
    X(Bool, simpleModeShowsAsUIStack, SimpleModeShowsAsUIStack, "simpleModeShowsAsUIStack", true)               \
    X(Text, simpleModeUIStackSelection, SimpleModeUIStackSelection, "simpleModeUIStackSelection", "videoOptions") \
    X(Bool, showAlertWhenAbortingRecording, ShowAlertWhenAbortingRecording, "showAlertWhenAbortingRecording",   \
      true)                                                                                                     \
    X(Bool, showPermissionsDialogIfSomeAreMissing, ShowPermissionsDialogIfSomeAreMissing,                       \
      "showPermissionsDialogIfSomeAreMissing", true)                                                            \
    X(Int, lastSavedVersion, LastSavedVersion, "lastSavedVersion", 0)                                           \
    X(Bool, saveRecordingPeriodically, SaveRecordingPeriodically, "saveRecordingPeriodically", true)            \
    X(Bool, hideSaveRecordingPeriodicallyWarning, HideSaveRecordingPeriodicallyWarning,                         \
      "hideSaveRecordingPeriodicallyWarning", false)                                                            \
    X(Double, saveRecordingPeriod, SaveRecordingPeriod, "saveRecordingPeriod", 60.0)                            \
    X(Bool, controlPanelIsShowing, ControlPanelIsShowing, "controlPanelIsShowing", false)                       \
    X(Int, outputScalingPreference, OutputScalingPreference, "outputScalingPreference", 0)                      \
    X(Int, outputFrameRatePreference, OutputFrameRatePreference, "outputFrameRatePreference", 0)                \
    X(Bool, hideFeedbackView, HideFeedbackView, "hideFeedbackView", false)                                      \
    X(Bool, correctAudioDrift, CorrectAudioDrift, "correctAudioDrift", true)                                    \
    X(Bool, haveSetupDefaults, HaveSetupDefaults, "haveSetupDefaults", false)                                   \
    X(Bool, haveSetupToolbarDefaults, HaveSetupToolbarDefaults, "haveSetupToolbarDefaults", false)              \
    X(Bool, openInFinderAfterRecording, OpenInFinderAfterRecording, "openInFinderAfterRecording", true)         \
    X(Bool, showCountdownTimer, ShowCountdownTimer, "showCountdownTimer", true)                                 \
    X(Double, countdownTimerDuration, CountdownTimerDuration, "countdownTimerDuration", 3.0)                    \
    X(Double, highlightingUpdateInterval, HighlightingUpdateInterval, "highlightingUpdateInterval", 0.5)        \
    X(Bool, showHighlightInPreview, ShowHighlightInPreview, "showHighlightInPreview", false)                    \
    X(Bool, showHighlightDuringRecording, ShowHighlightDuringRecording, "showHighlightDuringRecording", false)   \
    X(Data, previewHighlightColor, PreviewHighlightColor, "previewHighlightColor",                              \
      colorComponentsData(ColorComponents::previewFallback()))                                                  \
    X(Data, recordingHighlightColor, RecordingHighlightColor, "recordingHighlightColor",                        \
      colorComponentsData(ColorComponents::recordingFallback()))                                                \
    X(Bool, showPreviewInSimpleMode, ShowPreviewInSimpleMode, "showPreviewInSimpleMode", false)                 \
    X(Bool, useCompactSliders, UseCompactSliders, "useCompactSliders", true)                                    \
    X(Bool, usesQueueBasedVideoWriter, UsesQueueBasedVideoWriter, "usesQueueBasedVideoWriter", false)           \
    X(Bool, makeWidthMultipleOf, MakeWidthMultipleOf, "makeWidthMultipleOf", false)                             \
    X(Int, makeWidthMultipleOfValue, MakeWidthMultipleOfValue, "makeWidthMultipleOfValue", 16)                  \
    X(Bool, presetsAndOutputHorizontal, PresetsAndOutputHorizontal, "presetsAndOutputHorizontal", true)         \
    X(Bool, propertiesAsOutline, PropertiesAsOutline, "propertiesAsOutline", false)                             \
    X(Double, scKitPIDP, ScKitPIDP, "scKitPIDP", 0.05)                                                          \
    X(Double, scKitPIDI, ScKitPIDI, "scKitPIDI", 0.005)                                                         \
    X(Double, scKitPIDD, ScKitPIDD, "scKitPIDD", 0.0)                                                           \
    X(OptText, appToUseToOpenVideo, AppToUseToOpenVideo, "appToUseToOpenVideo", std::string(kShowInFileManagerID)) \
    X(OptText, appToUseToOpenAudio, AppToUseToOpenAudio, "appToUseToOpenAudio", std::string(kShowInFileManagerID)) \
    X(Bool, showDebuggingMenuItemsInHelp, ShowDebuggingMenuItemsInHelp, "showDebuggingMenuItemsInHelp", false)  \
    X(Bool, showPresetDebugging, ShowPresetDebugging, "showPresetDebugging", false)                             \
    X(Bool, showClockDebugging, ShowClockDebugging, "showClockDebugging", false)                                \
    X(Bool, showInstanceDebugging, ShowInstanceDebugging, "showInstanceDebugging", false)                       \
    X(Bool, showStoreState, ShowStoreState, "showStoreState", false)                                            \
    X(Bool, useSafeSCKitStartStop, UseSafeSCKitStartStop, "useSafeSCKitStartStop", false)                       \
    X(Bool, useNewSCKitAudioMethod, UseNewSCKitAudioMethod, "useNewSCKitAudioMethod", true)                     \
    X(Bool, createRecordingAuditLogs, CreateRecordingAuditLogs, "createRecordingAuditLogs", false)              \
    X(Bool, dumpAllVideoFrameTimes, DumpAllVideoFrameTimes, "dumpAllVideoFrameTimes", false)                    \
    X(Bool, openAuditLogsAfterRecording, OpenAuditLogsAfterRecording, "openAuditLogsAfterRecording", false)     \
    X(Bool, openAuditLogsAfterRecordingOnlyIfImportantEvents, OpenAuditLogsAfterRecordingOnlyIfImportantEvents, \
      "openAuditLogsAfterRecordingOnlyIfImportantEvents", true)                                                 \
    X(Bool, letNilTexturesThroughRenderPath, LetNilTexturesThroughRenderPath, "letNilTexturesThroughRenderPath", \
      false)                                                                                                    \
    X(Double, defaultABLPoolSize, DefaultABLPoolSize, "defaultABLPoolSize", double(kDefaultAudioBufferPoolSize)) \
    X(Bool, emitTracing, EmitTracing, "emitTracing", false)                                                     \
    X(Text, traceHost, TraceHost, "traceHost", "localhost")                                                     \
    X(UInt, tracePort, TracePort, "tracePort", 4317)                                                            \
    X(Bool, emitTracingActions, EmitTracingActions, "emitTracingActions", false)                                \
    X(Bool, emitTracingRenderFrames, EmitTracingRenderFrames, "emitTracingRenderFrames", false)                 \
    X(Bool, emitTracingAudioFrames, EmitTracingAudioFrames, "emitTracingAudioFrames", false)                    \
    X(Bool, checkForBlankFrames, CheckForBlankFrames, "checkForBlankFrames", false)                             \
    X(Bool, saveBlankFramesToDesktopPLR, SaveBlankFramesToDesktopPLR, "saveBlankFramesToDesktopPLR", false)     \
    X(UInt, percentageOfAudioFramesToDrop, PercentageOfAudioFramesToDrop, "percentageOfAudioFramesToDrop", 0)   \
    X(Bool, loggingEnabled, LoggingEnabled, "loggingEnabled", false)                                            \
    X(OptData, loggingOptionsData, LoggingOptionsData, "loggingOptionsData", std::nullopt)                      \
    X(Bool, dontShowPresetChangeDialog, DontShowPresetChangeDialog, "dontShowPresetChangeDialog", false)        \
    X(Bool, dontTryToSleepSystemOnRecord, DontTryToSleepSystemOnRecord, "dontTryToSleepSystemOnRecord", false)  \
    X(Bool, dontShowStoppedCapturingFramesDialogBoxKey, DontShowStoppedCapturingFramesDialogBoxKey,             \
      "dontShowStoppedCapturingFramesDialogBoxKey", true)                                                       \
    X(Bool, hideSharedAudioNotification, HideSharedAudioNotification, "hideSharedAudioNotification", false)     \
    X(Bool, renderingDisablePreviews, RenderingDisablePreviews, "renderingDisablePreviews", false)              \
    X(Bool, renderingDisableCompositor, RenderingDisableCompositor, "renderingDisableCompositor", false)        \
    X(Bool, showStatisticsBar, ShowStatisticsBar, "showBottomFeedbackBar", false)                               \
    X(Bool, showStatisticsView, ShowStatisticsView, "showStatisticsView", false)                                \
    X(Bool, circularBufferStats, CircularBufferStats, "circularBufferStats", false)                             \
    X(Bool, emitPIDStats, EmitPIDStats, "pidStats", false)                                                      \
    X(Bool, emitMetalStats, EmitMetalStats, "emitMetalStats", false)                                            \
    X(Bool, metalHUDEnabled, MetalHUDEnabled, "MetalHUDForceEnabled", false)                                    \
    X(Int, controlPanelViewMode, ControlPanelViewMode, "ControlPanelViewMode", 31)
