// The sound player lives in a module of its own, pinewick-sound.so beside the
// executable, so that the program maps none of the audio libraries (Qt
// Multimedia, the sound server's client, the decoders) until it plays its
// first sound. PlaySoundW loads it then; this header is all that the two know
// of each other.
#pragma once

namespace platform::sound {

inline constexpr char kModuleFile[] = "pinewick-sound.so";

// Plays the file (an absolute path, UTF-8) from the event loop of the
// running application, in place of the sound playing; a file that cannot be
// read or played plays nothing. Returns at once.
inline constexpr char kPlaySymbol[] = "pinewick_sound_play";
using PlayFunction = void (*)(const char* file);

// Stops the sound playing, if any.
inline constexpr char kStopSymbol[] = "pinewick_sound_stop";
using StopFunction = void (*)();

} // namespace platform::sound
