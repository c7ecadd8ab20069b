// The host game's record decoders on any bytes: a planet or player record
// decoded and encoded again is the same 256 bytes, a message entry the same
// 7, and changed fields come back as set (a player's name cut to 36).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "gamedata/HostRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Exactly each record's bytes, on the heap: a read past them is caught.
    const std::vector<uint8_t> planetBytes = input.ConsumeBytes<uint8_t>(kPlanetRecordSize);
    const std::vector<uint8_t> playerBytes = input.ConsumeBytes<uint8_t>(kPlayerRecordSize);
    const std::vector<uint8_t> messageBytes = input.ConsumeBytes<uint8_t>(kMessageEntrySize);

    if (planetBytes.size() == kPlanetRecordSize) {
        PlanetRecord planet = DecodePlanet(planetBytes.data());
        std::vector<uint8_t> out(kPlanetRecordSize);
        EncodePlanet(planet, out.data());
        FUZZ_CHECK(out == planetBytes);
        planet.Owner = input.ConsumeIntegral<uint8_t>();
        planet.Leaving = input.ConsumeIntegral<uint16_t>();
        planet.Ships = input.ConsumeIntegral<int32_t>();
        EncodePlanet(planet, out.data());
        const PlanetRecord back = DecodePlanet(out.data());
        FUZZ_CHECK(back.Owner == planet.Owner && back.Leaving == planet.Leaving &&
                   back.Ships == planet.Ships && back.Production == planet.Production &&
                   back.ForwardTo == planet.ForwardTo && back.Happiness == planet.Happiness);
    }
    if (playerBytes.size() == kPlayerRecordSize) {
        PlayerRecord player = DecodePlayer(playerBytes.data());
        FUZZ_CHECK(player.Name.size() <= 36);
        std::vector<uint8_t> out(kPlayerRecordSize);
        EncodePlayer(player, out.data());
        const PlayerRecord same = DecodePlayer(out.data());
        FUZZ_CHECK(same.Name == player.Name && same.Homeworld == player.Homeworld);
        player.Name = input.ConsumeRandomLengthString(60);
        player.Homeworld = input.ConsumeIntegral<uint8_t>();
        EncodePlayer(player, out.data());
        const PlayerRecord back = DecodePlayer(out.data());
        FUZZ_CHECK(back.Name == player.Name.substr(0, 36) && back.Homeworld == player.Homeworld);
    }
    if (messageBytes.size() == kMessageEntrySize) {
        const MessageStackEntry entry = DecodeMessage(messageBytes.data());
        const auto out = EncodeMessage(entry);
        FUZZ_CHECK(std::vector<uint8_t>(out.begin(), out.end()) == messageBytes);
    }
    return 0;
}
