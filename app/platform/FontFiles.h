#pragma once

namespace kavrit::platform {

// Keeps web font files (WOFF, WOFF2) out of the fonts the program sees. Desktop font packages
// ship them beside the TrueType file of the same face (the symbol font does), and the font
// lookup may pick the compressed copy, which costs milliseconds to unpack on first use.
// Call before the GUI application exists; a failure leaves the system's font setup as it is.
void rejectWebFontFiles();

} // namespace kavrit::platform
