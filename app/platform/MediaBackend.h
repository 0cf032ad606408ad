#pragma once

namespace kavrit::platform {

// Chooses Qt Multimedia's FFmpeg backend before the first player exists, unless the user set
// QT_MEDIA_BACKEND: the GStreamer backend crashes when the GStreamer plugins it needs are not
// installed, while the FFmpeg one ships in the same package as Qt Multimedia itself.
void chooseMediaBackend();

} // namespace kavrit::platform
