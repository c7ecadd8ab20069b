// The reads that the fuzz targets of stream decoders cut their bytes into:
// the read lengths taken from the fuzzer's input, and the reads they make of
// a stream, so that each target can check that any split decodes the same
// as the whole stream in one read.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <vector>

// Up to 16 read lengths of 0 to `longest` bytes each, from the fuzzer's input.
inline std::vector<size_t> ConsumeCuts(FuzzedDataProvider& input, size_t longest) {
    std::vector<size_t> cuts;
    const size_t reads = input.ConsumeIntegralInRange<size_t>(0, 16);
    for (size_t i = 0; i < reads; ++i)
        cuts.push_back(input.ConsumeIntegralInRange<size_t>(0, longest));
    return cuts;
}

struct FuzzRead {
    size_t at;
    size_t length;
};

// The reads of a stream of `size` bytes: read i is cuts[i] bytes long while
// that is short of the rest (an empty read included), and the rest after the
// cuts is one read.
inline std::vector<FuzzRead> FuzzReads(size_t size, const std::vector<size_t>& cuts) {
    std::vector<FuzzRead> reads;
    size_t at = 0;
    size_t next = 0;
    while (at < size) {
        size_t length = size - at;
        if (next < cuts.size() && cuts[next] < length)
            length = cuts[next];
        ++next;
        reads.push_back({at, length});
        at += length;
    }
    return reads;
}
