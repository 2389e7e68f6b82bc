// The table of the engine's operations (op.h describes them) and their
// declarations, for the headers that name an operation or the Op variant
// without reading, writing or holding one: the dispatcher's, the context of a
// handler and the families' handlers. The records themselves are in op.h.
#pragma once

// X(tag, Variant, handling, check, handler), in index order: 0 newProject ...
// 130 getAccelerationReport. The last three columns drive the dispatcher:
// - handling, what the branch obtains before its handler (OpHandling): None,
//   Project (require_open_project), Model (edit_model_of_session) or
//   LoadedModel (the loaded-model rule);
// - check, the argument check that runs before any of that (no_check: none);
// - handler, the function of the operation's family that builds the reply.
// The table comes in four parts in index order, so that the records' readers
// can be built in one unit per part (op_reader.h).
// 0 newProject ... 29 getEmbeddedMarkerCount: projects, import, edits, chapters, export ranges,
// labels, markers
#define VC_PROJECT_AND_EDIT_OPS(X)                                                       \
  X(newProject, NewProject, None, check_project_path, new_project)                       \
  X(newUntitledProject, NewUntitledProject, None, no_check, refuse_new_untitled_project) \
  X(openProject, OpenProject, None, check_project_path, open_project_op)                 \
  X(saveProject, SaveProject, Project, no_check, save_project)                           \
  X(closeProject, CloseProject, None, no_check, close_project)                           \
  X(saveAs, SaveAs, Project, check_project_path, save_as)                                \
  X(duplicateProject, DuplicateProject, Project, check_project_path, duplicate_project)  \
  X(checkImportSupport, CheckImportSupport, None, check_path, check_import_support_op)   \
  X(getImportImpact, GetImportImpact, Project, check_path, get_import_impact_op)         \
  X(importMedia, ImportMedia, None, check_path, import_media_op)                         \
  X(applyCommand, ApplyCommand, None, check_apply_command, apply_command_op)             \
  X(nudgeCutEdge, NudgeCutEdge, None, check_nudge_cut_edge, nudge_cut_edge_op)           \
  X(moveRange, MoveRange, LoadedModel, no_check, move_range_op)                          \
  X(undo, Undo, LoadedModel, no_check, undo_op)                                          \
  X(redo, Redo, LoadedModel, no_check, redo_op)                                          \
  X(toggleStrikeWords, ToggleStrikeWords, Model, no_check, toggle_strike_words_op)       \
  X(restoreStrikeWords, RestoreStrikeWords, Model, no_check, restore_strike_words_op)    \
  X(addChapter, AddChapter, Project, no_check, add_chapter_op)                           \
  X(getChapters, GetChapters, Model, no_check, get_chapters_op)                          \
  X(getYoutubeChapters, GetYoutubeChapters, Model, no_check, get_youtube_chapters_op)    \
  X(exportChapters, ExportChapters, Model, check_output_path, export_chapters_op)        \
  X(exportDescription, ExportDescription, Model, check_output_path, export_description)  \
  X(addClip, AddExportRange, Model, no_check, add_clip_op)                               \
  X(getClip, GetExportRange, Model, no_check, get_clip_op)                               \
  X(addLabel, AddLabel, Model, no_check, add_label_op)                                   \
  X(addLabels, AddLabels, Model, check_add_labels, add_labels_op)                        \
  X(getLabels, GetLabels, Model, no_check, get_labels_op)                                \
  X(importMarkers, ImportMarkers, None, check_import_markers, import_markers_one_shot)   \
  X(importEmbeddedMarkers, ImportEmbeddedMarkers, None, no_check,                        \
    import_embedded_markers_one_shot)                                                    \
  X(getEmbeddedMarkerCount, GetEmbeddedMarkerCount, None, no_check,                      \
    get_embedded_marker_count_one_shot)

// 30 setEditMode ... 52 addConnectedClip: edit mode, views, speakers, transitions, timeline,
// connected clips
#define VC_VIEW_OPS(X)                                                                        \
  X(setEditMode, SetEditMode, Project, no_check, set_edit_mode_op)                            \
  X(getEditMode, GetEditMode, Project, no_check, get_edit_mode_op)                            \
  X(getUndoState, GetUndoState, Model, no_check, get_undo_state_op)                           \
  X(getTimelineKept, GetTimelineKept, Model, no_check, get_timeline_kept_op)                  \
  X(getTranscriptKept, GetTranscriptKept, Model, no_check, get_transcript_kept_op)            \
  X(getWordViews, GetWordViews, Project, no_check, get_word_views_op)                         \
  X(getTranscriptMarkers, GetTranscriptMarkers, Model, no_check, get_transcript_markers_op)   \
  X(getWordTimeline, GetWordTimeline, Model, no_check, get_word_timeline_op)                  \
  X(searchTranscript, SearchTranscript, Model, no_check, search_transcript_op)                \
  X(getSpeakers, GetSpeakers, Project, no_check, get_speakers_op)                             \
  X(renameSpeaker, RenameSpeaker, Project, check_speaker_label, rename_speaker_op)            \
  X(setTelemetryEnabled, SetTelemetryEnabled, Model, no_check, set_telemetry_enabled_op)      \
  X(getTelemetry, GetTelemetry, Model, no_check, get_telemetry_op)                            \
  X(setCrossfadeDuration, SetCrossfadeDuration, Project, check_crossfade_duration,            \
    set_crossfade_duration_op)                                                                \
  X(getCrossfadeDuration, GetCrossfadeDuration, Project, no_check, get_crossfade_duration_op) \
  X(getProjectSettings, GetProjectSettings, Project, no_check, get_project_settings_op)       \
  X(getTransitions, GetTransitions, LoadedModel, no_check, get_transitions_op)                \
  X(getTimeline, GetTimeline, LoadedModel, no_check, get_timeline_op)                         \
  X(getConnectedClips, GetConnectedClips, LoadedModel, no_check, get_connected_clips_op)      \
  X(importConnectedAsset, ImportConnectedAsset, None, check_path, import_connected_asset_op)  \
  X(getConnectedAssets, GetConnectedAssets, Project, no_check, get_connected_assets_op)       \
  X(relinkConnectedAsset, RelinkConnectedAsset, None, check_path, relink_connected_asset_op)  \
  X(addConnectedClip, AddConnectedClip, LoadedModel, no_check, add_connected_clip_op)

// 53 setLoudnessPreset ... 89 getLoudnessAdvisoryDismissed: project settings
#define VC_SETTING_OPS(X)                                                                         \
  X(setLoudnessPreset, SetLoudnessPreset, Project, check_loudness_preset, set_loudness_preset_op) \
  X(getLoudnessPreset, GetLoudnessPreset, Project, no_check, get_loudness_preset_op)              \
  X(setLoudnessSetting, SetLoudnessSetting, Project, check_loudness_setting,                      \
    set_loudness_setting_op)                                                                      \
  X(getLoudnessSetting, GetLoudnessSetting, Project, no_check, get_loudness_setting_op)           \
  X(setBurnInSetting, SetBurnInSetting, Project, no_check, set_burn_in_setting_op)                \
  X(getBurnInSetting, GetBurnInSetting, Project, no_check, get_burn_in_setting_op)                \
  X(setCaptionStyle, SetCaptionStyle, Project, no_check, set_caption_style_op)                    \
  X(getCaptionStyle, GetCaptionStyle, Project, no_check, get_caption_style_op)                    \
  X(renderCaptionSample, RenderCaptionSample, None, check_caption_sample,                         \
    render_caption_sample_op)                                                                     \
  X(setFpsClampSetting, SetFpsClampSetting, Project, no_check, set_fps_clamp_setting_op)          \
  X(setCleanupSetting, SetCleanupSetting, Project, no_check, set_cleanup_setting_op)              \
  X(setRoomEchoSetting, SetRoomEchoSetting, Project, no_check, set_room_echo_setting_op)          \
  X(getFpsClampSetting, GetFpsClampSetting, Project, no_check, get_fps_clamp_setting_op)          \
  X(setAudioConformanceSetting, SetAudioConformanceSetting, Project, no_check,                    \
    set_audio_conformance_setting_op)                                                             \
  X(getAudioConformanceSetting, GetAudioConformanceSetting, Project, no_check,                    \
    get_audio_conformance_setting_op)                                                             \
  X(setTargetDuration, SetTargetDuration, Project, check_target_duration, set_target_duration_op) \
  X(getTargetDuration, GetTargetDuration, Project, no_check, get_target_duration_op)              \
  X(setDeliverableMode, SetDeliverableMode, Project, no_check, set_deliverable_mode_op)           \
  X(getDeliverableMode, GetDeliverableMode, Project, no_check, get_deliverable_mode_op)           \
  X(setModeProposalSeen, SetModeProposalSeen, Project, no_check, set_mode_proposal_seen_op)       \
  X(getModeProposalSeen, GetModeProposalSeen, Project, no_check, get_mode_proposal_seen_op)       \
  X(setFramePreset, SetFramePreset, Project, check_frame_preset, set_frame_preset_op)             \
  X(getFramePreset, GetFramePreset, Project, no_check, get_frame_preset_op)                       \
  X(setViewOverrides, SetViewOverrides, Project, check_view_overrides, set_view_overrides_op)     \
  X(getViewOverrides, GetViewOverrides, Project, no_check, get_view_overrides_op)                 \
  X(setProjectLanguage, SetProjectLanguage, Project, check_project_language,                      \
    set_project_language_op)                                                                      \
  X(getProjectLanguage, GetProjectLanguage, Project, no_check, get_project_language_op)           \
  X(setLauncherSummary, SetLauncherSummary, Project, check_launcher_summary,                      \
    set_launcher_summary_op)                                                                      \
  X(setHotwords, SetHotwords, Project, no_check, set_hotwords_op)                                 \
  X(getHotwords, GetHotwords, Project, no_check, get_hotwords_op)                                 \
  X(checkDisclosure, CheckDisclosure, None, no_check, check_disclosure_op)                        \
  X(setDisclosurePhrases, SetDisclosurePhrases, Project, no_check, set_disclosure_phrases_op)     \
  X(getDisclosurePhrases, GetDisclosurePhrases, Project, no_check, get_disclosure_phrases_op)     \
  X(setStandingText, SetStandingText, Project, check_standing_text, set_standing_text_op)         \
  X(getStandingText, GetStandingText, Project, no_check, get_standing_text_op)                    \
  X(setLoudnessAdvisoryDismissed, SetLoudnessAdvisoryDismissed, Project,                          \
    check_loudness_advisory_dismissed, set_loudness_advisory_dismissed_op)                        \
  X(getLoudnessAdvisoryDismissed, GetLoudnessAdvisoryDismissed, Project, no_check,                \
    get_loudness_advisory_dismissed_op)

// 90 getSourceFrameRate ... 130 getAccelerationReport: sources, scans, transcription, models,
// playback, export
#define VC_SOURCE_AND_EXPORT_OPS(X)                                                              \
  X(getSourceFrameRate, GetSourceFrameRate, Project, no_check, get_source_frame_rate_op)         \
  X(getPrimarySourcePath, GetPrimarySourcePath, Project, no_check, get_primary_source_path_op)   \
  X(getPrimarySource, GetPrimarySource, Project, no_check, get_primary_source_op)                \
  X(getSilences, GetSilences, Model, no_check, get_silences_op)                                  \
  X(strikeSilences, StrikeSilences, Model, check_strike_silences, strike_silences_op)            \
  X(strikeFillers, StrikeFillers, Project, no_check, strike_fillers_op)                          \
  X(correctAllMatches, CorrectAllMatches, Model, no_check, correct_all_matches_op)               \
  X(getWaveformPeaks, GetWaveformPeaks, Project, check_buckets, get_waveform_peaks_one_shot)     \
  X(getAudioStreams, GetAudioStreams, None, no_check, get_audio_streams_one_shot)                \
  X(setVoiceTrack, SetVoiceTrack, None, no_check, set_voice_track_one_shot)                      \
  X(suggestVoiceTrack, SuggestVoiceTrack, None, no_check, suggest_voice_track_one_shot)          \
  X(getAuditionClip, GetAuditionClip, None, no_check, get_audition_clip_one_shot)                \
  X(getAudioStreamPeaks, GetAudioStreamPeaks, None, check_buckets,                               \
    get_audio_stream_peaks_one_shot)                                                             \
  X(detectReactions, DetectReactions, None, no_check, detect_reactions_one_shot)                 \
  X(detectTakes, DetectTakes, Model, no_check, detect_takes_op)                                  \
  X(strikeTakes, StrikeTakes, Model, no_check, strike_takes_op)                                  \
  X(cancelScan, CancelScan, None, no_check, cancel_scan)                                         \
  X(transcribe, Transcribe, None, check_models_dir, transcribe_source)                           \
  X(diarizeSource, DiarizeSource, None, check_models_dir, diarize_source_one_shot)               \
  X(modelLocalStatus, ModelLocalStatus, None, check_models_dir, model_local_status_op)           \
  X(modelLocalStatuses, ModelLocalStatuses, None, check_models_dir, model_local_statuses_op)     \
  X(pruneRetiredModels, PruneRetiredModels, None, check_models_dir, prune_retired_models_op)     \
  X(modelDownload, ModelDownload, None, no_check, refuse_model_download)                         \
  X(play, Play, None, no_check, play_op)                                                         \
  X(pause, Pause, None, no_check, pause_op)                                                      \
  X(seek, Seek, None, no_check, seek_op)                                                         \
  X(getPlaybackClock, GetPlaybackClock, None, no_check, get_playback_clock_op)                   \
  X(setPreviewBurnIn, SetPreviewBurnIn, Project, no_check, set_preview_burn_in_op)               \
  X(exportAudio, ExportAudio, None, check_output_path, export_audio_one_shot)                    \
  X(measureLoudness, MeasureLoudness, None, no_check, measure_loudness_one_shot)                 \
  X(analyzeAudio, AnalyzeAudio, None, no_check, analyze_audio_one_shot)                          \
  X(auditionAudio, AuditionAudio, None, no_check, audition_audio_one_shot)                       \
  X(exportVideo, ExportVideo, None, check_output_path, export_video_one_shot)                     \
  X(exportTimeline, ExportTimeline, Model, check_export_timeline, export_timeline_op)            \
  X(exportCaptions, ExportCaptions, Model, check_output_path, export_captions_op)                \
  X(getSafeAreas, GetSafeAreas, None, no_check, get_safe_areas_op)                               \
  X(suggestFramePosition, SuggestFramePosition, None, no_check, suggest_frame_position_one_shot) \
  X(detectFacesAtTime, DetectFacesAtTime, None, no_check, detect_faces_at_time_one_shot)         \
  X(analyzeClipZoom, AnalyzeClipZoom, None, no_check, analyze_clip_zoom_one_shot)                \
  X(probeHwAccel, ProbeHwAccel, None, no_check, probe_hw_accel_op)                               \
  X(getAccelerationReport, GetAccelerationReport, None, no_check, get_acceleration_report_op)

// Joins the four parts into one list of 131 rows, 30 + 23 + 37 + 41. The parts must stay in this
// order, because a row's place in the whole list is its index: undo is the fourteenth row, so 13,
// and setEditMode comes right after the 30 rows of the first part, so 30. A row put in ahead of
// others moves each later one up by one, and a request may name its operation by that index. A new
// part has to be added here as well, or whatever is generated from the whole table passes over its
// rows.
#define VC_OPS(X) \
  VC_PROJECT_AND_EDIT_OPS(X) VC_VIEW_OPS(X) VC_SETTING_OPS(X) VC_SOURCE_AND_EXPORT_OPS(X)

namespace vc {

// Declared but left incomplete, which is enough for references, pointers and function signatures
// that name Op. Code that creates, copies, holds or looks inside one needs the full definition
// from op.h. This keeps a change to a record's fields from recompiling units that include only
// this table. Op stands in vc itself, while the records declared below stand in vc::ops.
struct Op;

namespace ops {
// Takes all five columns, since the table passes five arguments for each row, but uses only Name:
// the undo row becomes "struct Undo;". The other columns vanish in the expansion, so a check or
// handler named in the table needs no declaration here, and a misspelled one shows up only where
// its column is used. Name may differ from the tag: addClip declares AddExportRange, and getClip
// declares GetExportRange. The semicolon belongs to the macro because the table puts nothing
// between its rows.
#define VC_OP_DECLARATION(tag, Name, handling, check, handler) struct Name;
// The macro's bare name is handed down through VC_OPS to each part and is expanded there, once per
// row, from "struct NewProject;" to "struct GetAccelerationReport;". It must therefore be defined
// at this point and can be dropped right after. The expansion has to stay inside namespace ops,
// since other headers write the records as ops::Name; outside it, these would declare different,
// unrelated types. A row added to the table is declared here with no further edit. Two rows with
// the same Name would pass unnoticed here, as C++ lets a struct be declared more than once.
VC_OPS(VC_OP_DECLARATION)
#undef VC_OP_DECLARATION
}  // namespace ops

}  // namespace vc
