// The four fields of a line format, as bits: those a format answer
// changed, and so those a far port that keeps its own format (--noinit,
// --line-settings) is given. In the order the COM-PORT commands go.
#pragma once

#include <stdint.h>

#include "platform/devices/wire.h"
#include "platform/linux/line/line_report.h"

namespace tavlin {

inline constexpr uint8_t kFieldRate = 0x01;
inline constexpr uint8_t kFieldDataBits = 0x02;
inline constexpr uint8_t kFieldParity = 0x04;
inline constexpr uint8_t kFieldStopBits = 0x08;
inline constexpr uint8_t kAllFields = kFieldRate | kFieldDataBits | kFieldParity | kFieldStopBits;

// Which part of a format not kept (line_report.h) each field is told in:
// data bits and parity go together.
struct FieldPart {
    uint8_t field;
    uint8_t part;
};
inline constexpr FieldPart kFieldParts[] = {
    {kFieldRate, kFormatRate},
    {kFieldDataBits, kFormatCharacter},
    {kFieldParity, kFormatCharacter},
    {kFieldStopBits, kFormatStopBits},
};

constexpr uint8_t partsOfFields(uint8_t fields)
{
    uint8_t parts = 0;
    for (const FieldPart& each : kFieldParts) {
        parts |= (fields & each.field) != 0 ? each.part : 0;
    }
    return parts;
}

constexpr uint8_t fieldsOfParts(uint8_t parts)
{
    uint8_t fields = 0;
    for (const FieldPart& each : kFieldParts) {
        fields |= (parts & each.part) != 0 ? each.field : 0;
    }
    return fields;
}

// The fields in which `a` and `b` differ.
constexpr uint8_t fieldsDiffering(const LineFormat& a, const LineFormat& b)
{
    return static_cast<uint8_t>(
        (a.rateTenths != b.rateTenths ? kFieldRate : 0) | (a.dataBits != b.dataBits ? kFieldDataBits : 0) |
        (a.parity != b.parity ? kFieldParity : 0) | (a.stopBits != b.stopBits ? kFieldStopBits : 0));
}

// `base` with the `fields` of `from`.
constexpr LineFormat withFields(LineFormat base, const LineFormat& from, uint8_t fields)
{
    if ((fields & kFieldRate) != 0) {
        base.rateTenths = from.rateTenths;
    }
    if ((fields & kFieldDataBits) != 0) {
        base.dataBits = from.dataBits;
    }
    if ((fields & kFieldParity) != 0) {
        base.parity = from.parity;
    }
    if ((fields & kFieldStopBits) != 0) {
        base.stopBits = from.stopBits;
    }
    return base;
}

} // namespace tavlin
