// A point buffer made from a finished list of segments in one allocation,
// declared apart from CPointBuffer.h so that readers of geometry text need
// only the interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IPointBuffer.h"

namespace Korv {

// A new point buffer (one reference) holding typeCount segments whose values
// follow each other in values (valueCount in all), in the buffer and store
// state that an empty buffer of that precision reaches through one AddSegment
// call per segment, in order, flags included. It is made in one block with
// room for exactly those values and types. A type byte the store refuses, or
// values that are not exactly the segments' (fewer or more), is E_INVALIDARG
// and null values or types for a non-empty list E_POINTER, in both cases
// before anything is made; failures are thrown.
IPointBuffer* PointBufferOfSegments(const float* values, std::size_t valueCount, const std::uint8_t* types,
                                    std::size_t typeCount);
IPointBuffer* PointBufferOfSegments(const double* values, std::size_t valueCount, const std::uint8_t* types,
                                    std::size_t typeCount);

}  // namespace Korv
