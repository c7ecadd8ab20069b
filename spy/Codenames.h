// The codenames the Guild fills an empty answer at hiring from, numbered
// from 0. A constant of each file that reads it (the hire and its test), so
// that no object of the program is shared between files.
#pragma once

#include <array>
#include <string_view>

constexpr std::array<std::string_view, 30> kRandomCodenames = {
    "Agent Orange", "Iron Eagle",  "Steel Eagle", "Brass Condor", "Dr. Who",   "Capt. Hook",
    "The Doctor",   "Mr. Smith",   "John Doe",    "Red Dawn",     "Agent Red", "Zoltar",
    "Vanisho",      "Silver Fish", "Gold Hawk",   "James Bond",   "Agent 007", "Hard Harry",
    "Dirty Harry",  "Nightmoth",   "Agent 86",    "Agent 99",     "Agent 69",  "Agent 666",
    "The Shadow",   "Little Red",  "Mr. Magoo",   "Dusk Owl",     "The Fox",   "Gold Fox",
};
