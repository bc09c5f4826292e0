/*
 * Fills two 256-entry tables in the constructor and afterwards only reads them, folding each input
 * byte into a 32-bit or 64-bit register with one look-up.
 */
#include "security/CChecksum.h"

CChecksum* CChecksum::GetInstance()
{
    static CChecksum* instance = new CChecksum();
    return instance;
}

CChecksum::CChecksum()
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int step = 0; step < 8; ++step)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        m_table32[i] = value;
    }
    // This table is built from the top bit down, unlike the reflected one above, yet CrcRegister64
    // steps right over it. Changing either side alone changes the user keys that Cipher derives.
    const uint64_t polynomial = 0x42F0E1EBA9EA3693ull;
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t value = i << 56;
        for (int step = 0; step < 8; ++step)
            value = (value & 0x8000000000000000ull) ? (value << 1) ^ polynomial : value << 1;
        m_table64[i] = value;
    }
}

uint32_t CChecksum::CrcRegister32(const void* bytes, size_t length) const
{
    const auto* data = static_cast<const unsigned char*>(bytes);
    // Empty input returns this start value unchanged.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ m_table32[(crc ^ data[i]) & 0xFF];
    return crc;
}

uint64_t CChecksum::CrcRegister64(uint64_t seed, const void* bytes, size_t length) const
{
    const auto* data = static_cast<const unsigned char*>(bytes);
    uint64_t crc = seed;
    for (size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ m_table64[(crc ^ data[i]) & 0xFF];
    return crc;
}
