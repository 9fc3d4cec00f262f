/*
 * The payload's checksum and the small resource that carries it beside the archive, without
 * Win32, for the setup, the packer and the bench alike.
 *
 * The checksum is the CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320, preset and
 * final complement). Where the processor multiplies without carries (PCLMULQDQ) the archive
 * is folded 64 bytes at a time; elsewhere eight table lookups take 8 bytes at a time, with
 * the tables built on the stack, since they would cost the stub 8 KB of file as data.
 */
#include <string.h>

#include "archive/archive.h"

#define CRC32_POLYNOMIAL 0xEDB88320u

/* The CRC register after size more bytes, one bit at a time: for the few bytes folding leaves. */
static uint32_t CrcBits(uint32_t crc, const unsigned char *bytes, uint32_t size)
{
    for (uint32_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (CRC32_POLYNOMIAL & (0u - (crc & 1)));
    }
    return crc;
}

uint32_t TableChecksum(const unsigned char *bytes, uint32_t size)
{
    /* table[k][b]: the register's change for byte b followed by k zero bytes */
    uint32_t table[8][256];
    for (uint32_t b = 0; b < 256; b++) {
        unsigned char byte = (unsigned char)b;
        table[0][b] = CrcBits(0, &byte, 1);
    }
    for (uint32_t b = 0; b < 256; b++)
        for (int k = 1; k < 8; k++)
            table[k][b] = (table[k - 1][b] >> 8) ^ table[0][table[k - 1][b] & 0xFF];

    uint32_t crc = 0xFFFFFFFFu;
    for (; size >= 8; bytes += 8, size -= 8) {
        uint32_t low = ReadU32(bytes) ^ crc;
        uint32_t high = ReadU32(bytes + 4);
        crc = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^
              table[4][low >> 24] ^ table[3][high & 0xFF] ^ table[2][(high >> 8) & 0xFF] ^
              table[1][(high >> 16) & 0xFF] ^ table[0][high >> 24];
    }
    for (; size; bytes++, size--)
        crc = table[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>

static int HasCarrylessMultiply(void)
{
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (d & bit_SSE2);
}

/* x folded over 128 bits: its high half times k's high half, its low half times k's low half. */
__attribute__((target("pclmul,sse2"))) static inline __m128i Fold128(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

/*
 * The CRC register after size bytes (a multiple of 16, at least 64), folded with carry-less
 * multiplication: four lanes of 128 bits move forward 512 bits a step, are folded into one,
 * and a Barrett reduction takes the 64 bits left down to 32. The constants are powers of x
 * modulo the polynomial, bit-reflected, for those distances.
 */
__attribute__((target("pclmul,sse2"), force_align_arg_pointer)) static uint32_t
CrcFolded(uint32_t crc, const unsigned char *bytes, uint32_t size)
{
    const __m128i by512 = _mm_set_epi64x(0x1C6E41596LL, 0x154442BD4LL);
    const __m128i by128 = _mm_set_epi64x(0x0CCAA009ELL, 0x1751997D0LL);
    const __m128i by64 = _mm_set_epi64x(0, 0x163CD6124LL);
    const __m128i barrett = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i *in = (const __m128i *)bytes;
    __m128i lane0 = _mm_xor_si128(_mm_loadu_si128(in), _mm_cvtsi32_si128((int)crc));
    __m128i lane1 = _mm_loadu_si128(in + 1);
    __m128i lane2 = _mm_loadu_si128(in + 2);
    __m128i lane3 = _mm_loadu_si128(in + 3);
    in += 4;
    for (size -= 64; size >= 64; size -= 64, in += 4) {
        lane0 = _mm_xor_si128(Fold128(lane0, by512), _mm_loadu_si128(in));
        lane1 = _mm_xor_si128(Fold128(lane1, by512), _mm_loadu_si128(in + 1));
        lane2 = _mm_xor_si128(Fold128(lane2, by512), _mm_loadu_si128(in + 2));
        lane3 = _mm_xor_si128(Fold128(lane3, by512), _mm_loadu_si128(in + 3));
    }
    __m128i x = _mm_xor_si128(Fold128(lane0, by128), lane1);
    x = _mm_xor_si128(Fold128(x, by128), lane2);
    x = _mm_xor_si128(Fold128(x, by128), lane3);
    for (; size; size -= 16, in++)
        x = _mm_xor_si128(Fold128(x, by128), _mm_loadu_si128(in));
    /* 128 bits to 64, 64 to 32 plus the 32 zero bits a CRC appends, then the reduction */
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(by128, x, 0x01));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), by64, 0x00),
                      _mm_srli_si128(x, 4));
    __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00), x);
    return (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(x, 4));
}
#endif

uint32_t PayloadChecksum(const unsigned char *bytes, uint32_t size)
{
#if defined(__i386__) || defined(__x86_64__)
    if (size >= 64 && HasCarrylessMultiply()) {
        uint32_t folded = size & ~15u;
        uint32_t crc = CrcFolded(0xFFFFFFFFu, bytes, folded);
        return ~CrcBits(crc, bytes + folded, size - folded);
    }
#endif
    return TableChecksum(bytes, size);
}

static void PutU32(unsigned char *bytes, uint32_t value)
{
    bytes[0] = (unsigned char)value;
    bytes[1] = (unsigned char)(value >> 8);
    bytes[2] = (unsigned char)(value >> 16);
    bytes[3] = (unsigned char)(value >> 24);
}

void WritePayloadCheck(const unsigned char *archive, uint32_t archiveSize, unsigned char *check)
{
    memcpy(check, PAYLOAD_CHECK_TAG, 4);
    PutU32(check + 4, archiveSize);
    PutU32(check + 8, PayloadChecksum(archive, archiveSize));
}

int ReadPayloadCheck(const unsigned char *check, uint32_t checkSize, PayloadCheck *fields)
{
    memset(fields, 0, sizeof *fields);
    if (checkSize != PAYLOAD_CHECK_SIZE || memcmp(check, PAYLOAD_CHECK_TAG, 4) != 0)
        return 0;
    fields->archiveSize = ReadU32(check + 4);
    fields->checksum = ReadU32(check + 8);
    return 1;
}

int CheckPayload(const unsigned char *check, uint32_t checkSize, const unsigned char *archive,
                 uint32_t archiveSize, uint32_t *checksum)
{
    *checksum = 0;
    PayloadCheck fields;
    if (!ReadPayloadCheck(check, checkSize, &fields))
        return PAYLOAD_CHECK_UNREADABLE;
    if (fields.archiveSize != archiveSize)
        return PAYLOAD_CHECK_WRONG_LENGTH;
    *checksum = PayloadChecksum(archive, archiveSize);
    return *checksum == fields.checksum ? PAYLOAD_CHECK_OK : PAYLOAD_CHECK_MISMATCH;
}
