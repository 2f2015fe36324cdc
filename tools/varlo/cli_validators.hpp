// The checks of the command line's values, every one built by one helper from a rule that
// takes the text or says why not; CLI11 then stops the parse with "--option: why". Each
// check's word is what the help shows after the type, as TEXT:PLACE.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "lib/time_model.hpp"
#include "library_names.hpp"

namespace varlo::cli {

// synth
CLI::Validator RecorderRate();  // RATE: a rate the recorder has
CLI::Validator Finite();        // NUMBER: a number, neither nan nor inf
CLI::Validator SynthStart();    // TIME: the start of a synthetic recording
CLI::Validator Seed();          // K: a whole number in 64 bits

// convert
CLI::Validator WindowPlace();    // PLACE: where a window starts
CLI::Validator WindowEnd();      // PLACE: where a window ends, or a format name
CLI::Validator ChannelChoice();  // LIST: channels by number or identifier

// scan
CLI::Validator ToleranceSeconds();  // SECONDS

// serve
CLI::Validator BindAddress();  // ADDRESS: a numeric IPv4 or IPv6 address, or localhost

// plot
CLI::Validator PlotPlace();     // TIME: a place, with the message that names its forms
CLI::Validator PlotChannels();  // LIST: channels by number only
CLI::Validator PictureName();   // FILE: a name that says the picture's format
CLI::Validator PlotDecibels();  // LOW:HIGH: the spectrogram's colour scale in dB

// A name convert's --format takes (lib::kFormatChoices); --to takes them too, for the scripts
// that named the format there before --format was.
bool IsConvertFormat(const std::string& text);

}  // namespace varlo::cli
