#pragma once

// Every engine option, property and command name the program uses, spelled once. The session, the
// tuning table and the subtitle style take their names from here.

namespace orbanix::mpv {

using Name = const char*;

// Options set once, before the engine starts.
namespace option {
inline constexpr Name title = "title";
inline constexpr Name config = "config";
inline constexpr Name loadScripts = "load-scripts";
inline constexpr Name inputDefaultBindings = "input-default-bindings";
inline constexpr Name inputVoKeyboard = "input-vo-keyboard";
inline constexpr Name osc = "osc";
inline constexpr Name ytdl = "ytdl";
inline constexpr Name idle = "idle";
inline constexpr Name videoOutput = "vo";
inline constexpr Name audioOutput = "ao";
inline constexpr Name gpuHwdecInterop = "gpu-hwdec-interop";
} // namespace option

// Properties: buffering and network (the tuning of each mode).
namespace property {
inline constexpr Name cache = "cache";
inline constexpr Name cacheSecs = "cache-secs";
inline constexpr Name demuxerMaxBytes = "demuxer-max-bytes";
inline constexpr Name demuxerMaxBackBytes = "demuxer-max-back-bytes";
inline constexpr Name demuxerReadaheadSecs = "demuxer-readahead-secs";
inline constexpr Name demuxerLavfOptions = "demuxer-lavf-o";
inline constexpr Name networkTimeout = "network-timeout";
inline constexpr Name userAgent = "user-agent";
inline constexpr Name keepOpen = "keep-open";
inline constexpr Name hwdec = "hwdec";
inline constexpr Name decoderThreads = "vd-lavc-threads";
inline constexpr Name preciseSeek = "hr-seek";
// A per-file option of "loadfile".
inline constexpr Name httpHeaderFields = "http-header-fields";

// Playback state, set and observed.
inline constexpr Name pause = "pause";
inline constexpr Name volume = "volume";
inline constexpr Name audioTrack = "aid";
inline constexpr Name subtitleTrack = "sid";
inline constexpr Name keepAspect = "keepaspect";
inline constexpr Name panScan = "panscan";

// Observed only.
inline constexpr Name videoParams = "video-params";
inline constexpr Name audioParams = "audio-params";
inline constexpr Name audioBitrate = "audio-bitrate";
// Seconds buffered ahead of the position ("demuxer-cache-time" is where the buffer ends).
inline constexpr Name cacheDuration = "demuxer-cache-duration";
inline constexpr Name pausedForCache = "paused-for-cache";
inline constexpr Name eofReached = "eof-reached";
inline constexpr Name timePos = "time-pos";
inline constexpr Name duration = "duration";
inline constexpr Name trackList = "track-list";
inline constexpr Name seekable = "seekable";
inline constexpr Name videoCodec = "video-codec";

// How subtitle text is drawn.
inline constexpr Name subVisibility = "sub-visibility";
inline constexpr Name subFontSize = "sub-font-size";
inline constexpr Name subBold = "sub-bold";
inline constexpr Name subColor = "sub-color";
inline constexpr Name subBackColor = "sub-back-color";
inline constexpr Name subBorderColor = "sub-border-color";
inline constexpr Name subBorderSize = "sub-border-size";
inline constexpr Name subShadowColor = "sub-shadow-color";
inline constexpr Name subShadowOffset = "sub-shadow-offset";
inline constexpr Name subAlignX = "sub-align-x";
inline constexpr Name subAlignY = "sub-align-y";
inline constexpr Name subJustify = "sub-justify";
inline constexpr Name subMarginX = "sub-margin-x";
inline constexpr Name subMarginY = "sub-margin-y";
} // namespace property

// Fields inside the values of observed properties and command answers.
namespace field {
inline constexpr Name displayWidth = "dw";
inline constexpr Name displayHeight = "dh";
inline constexpr Name width = "w";
inline constexpr Name height = "h";
inline constexpr Name pixelFormat = "pixelformat";
inline constexpr Name hardwarePixelFormat = "hw-pixelformat";
inline constexpr Name channels = "channels";
inline constexpr Name sampleRate = "samplerate";
inline constexpr Name trackType = "type";
inline constexpr Name trackId = "id";
inline constexpr Name trackTitle = "title";
inline constexpr Name trackLanguage = "lang";
inline constexpr Name playlistEntryId = "playlist_entry_id";
// Values of a track's type.
inline constexpr Name audioType = "audio";
inline constexpr Name subtitleType = "sub";
} // namespace field

// Commands and their fixed arguments.
namespace command {
inline constexpr Name loadFile = "loadfile";
inline constexpr Name replace = "replace"; // loadfile: in place of whatever plays
inline constexpr Name seek = "seek";
inline constexpr Name absolute = "absolute"; // seek: to a position, not by an offset
inline constexpr Name cycle = "cycle";
inline constexpr Name stop = "stop";
} // namespace command

// Flag values.
inline constexpr Name yes = "yes";
inline constexpr Name no = "no";
// The engine's own choice (of a track).
inline constexpr Name automatic = "auto";

} // namespace orbanix::mpv
