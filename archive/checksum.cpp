/*
 * The CRC-32 and the setup check, the small resource that carries the checksum of the whole
 * setup file beside the archive, without Win32, for the setup, the packer and the bench alike.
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

/* The CRC register after size more bytes, eight at a time through tables. */
static uint32_t CrcTables(uint32_t crc, const unsigned char *bytes, uint32_t size)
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

    for (; size >= 8; bytes += 8, size -= 8) {
        uint32_t low = ReadU32(bytes) ^ crc;
        uint32_t high = ReadU32(bytes + 4);
        crc = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^
              table[4][low >> 24] ^ table[3][high & 0xFF] ^ table[2][(high >> 8) & 0xFF] ^
              table[1][(high >> 16) & 0xFF] ^ table[0][high >> 24];
    }
    for (; size; bytes++, size--)
        crc = table[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t TableChecksum(const unsigned char *bytes, uint32_t size)
{
    return ~CrcTables(0xFFFFFFFFu, bytes, size);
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

uint32_t ContinueChecksum(uint32_t checksum, const unsigned char *bytes, uint32_t size)
{
    uint32_t crc = ~checksum;
    /* the setup's gaps leave pieces of a few bytes, not worth building tables for */
    if (size < 64)
        return ~CrcBits(crc, bytes, size);
#if defined(__i386__) || defined(__x86_64__)
    if (HasCarrylessMultiply()) {
        uint32_t folded = size & ~15u;
        crc = CrcFolded(crc, bytes, folded);
        return ~CrcBits(crc, bytes + folded, size - folded);
    }
#endif
    return ~CrcTables(crc, bytes, size);
}

uint32_t PayloadChecksum(const unsigned char *bytes, uint32_t size)
{
    return ContinueChecksum(0, bytes, size);
}

static uint32_t ReadU16(const unsigned char *bytes)
{
    return bytes[0] | (uint32_t)bytes[1] << 8;
}

int ReadSetupCheck(const unsigned char *check, uint32_t checkSize, SetupCheck *fields)
{
    memset(fields, 0, sizeof *fields);
    if (checkSize != SETUP_CHECK_SIZE || memcmp(check, SETUP_CHECK_TAG, 4) != 0)
        return 0;
    fields->covered = ReadU32(check + 4);
    fields->checksum = ReadU32(check + 8);
    return 1;
}

#define SECTION_HEADER_SIZE 40u
#define CERTIFICATE_DIRECTORY 4u

/* Where a program's headers are, read from its first bytes. */
struct HeaderPlaces {
    uint32_t optional;     /* the optional header */
    uint32_t certificate;  /* the certificate table's directory entry */
    uint32_t table;        /* the section headers */
    uint32_t sectionCount;
};

/* 1 with the places, when the headers (and the section table) lie within headersSize. */
static int ReadHeaderPlaces(const unsigned char *headers, uint32_t headersSize,
                            HeaderPlaces *places)
{
    if (headersSize < 0x40 || headers[0] != 'M' || headers[1] != 'Z')
        return 0;
    uint32_t pe = ReadU32(headers + 0x3C);
    if (pe > headersSize - 24 || memcmp(headers + pe, "PE\0\0", 4) != 0)
        return 0;
    places->sectionCount = ReadU16(headers + pe + 6);
    places->optional = pe + 24;
    uint32_t optionalSize = ReadU16(headers + pe + 20);
    places->table = places->optional + optionalSize;
    if (optionalSize < 2 || places->table > headersSize)
        return 0;
    uint32_t magic = ReadU16(headers + places->optional);
    uint32_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
    places->certificate = places->optional + directories + 8 * CERTIFICATE_DIRECTORY;
    return directories && places->certificate + 8 <= places->table &&
           ReadU32(headers + places->optional + directories - 4) > CERTIFICATE_DIRECTORY &&
           places->table + places->sectionCount * SECTION_HEADER_SIZE <= headersSize;
}

int ProgramFileOffset(const unsigned char *headers, uint32_t headersSize, uint32_t rva,
                      uint32_t size, uint32_t *offset)
{
    HeaderPlaces places;
    if (!ReadHeaderPlaces(headers, headersSize, &places))
        return 0;
    for (uint32_t i = 0; i < places.sectionCount; i++) {
        const unsigned char *section = headers + places.table + i * SECTION_HEADER_SIZE;
        uint32_t start = ReadU32(section + 12), rawSize = ReadU32(section + 16);
        if (rva >= start && rva - start <= rawSize && rawSize - (rva - start) >= size) {
            *offset = ReadU32(section + 20) + (rva - start);
            return *offset >= ReadU32(section + 20);
        }
    }
    return 0;
}

/* Puts the gap of size bytes at start into sum, keeping them in file order. */
static void AddGap(SetupChecksum *sum, int *count, uint32_t start, uint32_t size)
{
    int at = *count;
    for (; at > 0 && sum->gapStart[at - 1] > start; at--) {
        sum->gapStart[at] = sum->gapStart[at - 1];
        sum->gapEnd[at] = sum->gapEnd[at - 1];
    }
    sum->gapStart[at] = start;
    sum->gapEnd[at] = start + size;
    (*count)++;
}

int BeginSetupChecksum(const unsigned char *headers, uint32_t headersSize, uint64_t fileSize,
                       const unsigned char *check, uint32_t checkSize, uint32_t checkOffset,
                       SetupCheck *fields, SetupChecksum *sum)
{
    memset(sum, 0, sizeof *sum);
    if (!ReadSetupCheck(check, checkSize, fields))
        return SETUP_CHECK_UNREADABLE;
    HeaderPlaces places;
    if (!ReadHeaderPlaces(headers, headersSize, &places))
        return SETUP_CHECK_NO_PROGRAM;
    uint32_t covered = fields->covered;
    /* the gaps lie apart: two in the headers, which the covered bytes hold, the check after */
    uint32_t headersEnd = places.table + places.sectionCount * SECTION_HEADER_SIZE;
    if (covered < headersEnd || checkOffset < headersEnd || checkOffset > covered ||
        covered - checkOffset < SETUP_CHECK_SIZE)
        return SETUP_CHECK_NO_PROGRAM;
    if (fileSize < covered)
        return SETUP_CHECK_WRONG_LENGTH;
    if (fileSize > covered) {
        /* a signature: its table starts on the next multiple of 8 and ends the file */
        uint32_t tableStart = ReadU32(headers + places.certificate);
        uint32_t tableSize = ReadU32(headers + places.certificate + 4);
        if (tableStart < covered || tableStart - covered >= 8 ||
            (uint64_t)tableStart + tableSize != fileSize)
            return SETUP_CHECK_WRONG_LENGTH;
    }
    int count = 0;
    AddGap(sum, &count, places.optional + 64, 4);
    AddGap(sum, &count, places.certificate, 8);
    AddGap(sum, &count, checkOffset, SETUP_CHECK_SIZE);
    return SETUP_CHECK_OK;
}

void AddToSetupChecksum(SetupChecksum *sum, const unsigned char *piece, uint32_t size)
{
    uint32_t end = sum->position + size;
    for (int gap = 0; gap < 3 && sum->position < end; gap++) {
        if (sum->gapEnd[gap] <= sum->position)
            continue;
        uint32_t before = sum->gapStart[gap] < end ? sum->gapStart[gap] : end;
        if (before > sum->position) {
            sum->checksum = ContinueChecksum(sum->checksum, piece, before - sum->position);
            piece += before - sum->position;
            sum->position = before;
        }
        uint32_t after = sum->gapEnd[gap] < end ? sum->gapEnd[gap] : end;
        piece += after - sum->position;
        sum->position = after;
    }
    sum->checksum = ContinueChecksum(sum->checksum, piece, end - sum->position);
    sum->position = end;
}

int CheckSetupPieces(SetupReader read, void *context, unsigned char *buffer, uint32_t bufferSize,
                     uint64_t fileSize, const unsigned char *check, uint32_t checkSize,
                     uint32_t checkOffset)
{
    /* the headers whole first, however short the reads */
    uint32_t got = 0, more = 1;
    while (got < SETUP_HEADERS_SIZE && more) {
        more = read(context, buffer + got, bufferSize - got);
        got += more;
    }
    SetupCheck fields;
    SetupChecksum sum;
    int result = BeginSetupChecksum(buffer, got < SETUP_HEADERS_SIZE ? got : SETUP_HEADERS_SIZE,
                                    fileSize, check, checkSize, checkOffset, &fields, &sum);
    if (result != SETUP_CHECK_OK)
        return result;
    uint32_t left = fields.covered;
    while (got && left) {
        uint32_t taken = got < left ? got : left;
        AddToSetupChecksum(&sum, buffer, taken);
        left -= taken;
        got = left ? read(context, buffer, bufferSize) : 0;
    }
    if (left)
        return SETUP_CHECK_WRONG_LENGTH;
    return sum.checksum == fields.checksum ? SETUP_CHECK_OK : SETUP_CHECK_MISMATCH;
}

int CheckSetupFile(const unsigned char *file, uint32_t fileSize, uint32_t checkOffset,
                   uint32_t *checksum)
{
    *checksum = 0;
    SetupCheck fields;
    SetupChecksum sum;
    uint32_t headersSize = fileSize < SETUP_HEADERS_SIZE ? fileSize : SETUP_HEADERS_SIZE;
    if (checkOffset > fileSize || fileSize - checkOffset < SETUP_CHECK_SIZE)
        return SETUP_CHECK_NO_PROGRAM;
    int result = BeginSetupChecksum(file, headersSize, fileSize, file + checkOffset,
                                    SETUP_CHECK_SIZE, checkOffset, &fields, &sum);
    if (result != SETUP_CHECK_OK)
        return result;
    AddToSetupChecksum(&sum, file, fields.covered);
    *checksum = sum.checksum;
    return sum.checksum == fields.checksum ? SETUP_CHECK_OK : SETUP_CHECK_MISMATCH;
}

int WriteSetupCheck(unsigned char *file, uint32_t fileSize, uint32_t checkOffset)
{
    if (checkOffset > fileSize || fileSize - checkOffset < SETUP_CHECK_SIZE)
        return 0;
    unsigned char *check = file + checkOffset;
    memcpy(check, SETUP_CHECK_TAG, 4);
    WriteU32(check + 4, fileSize);
    WriteU32(check + 8, 0);
    SetupCheck fields;
    SetupChecksum sum;
    uint32_t headersSize = fileSize < SETUP_HEADERS_SIZE ? fileSize : SETUP_HEADERS_SIZE;
    if (BeginSetupChecksum(file, headersSize, fileSize, check, SETUP_CHECK_SIZE, checkOffset,
                           &fields, &sum) != SETUP_CHECK_OK)
        return 0;
    AddToSetupChecksum(&sum, file, fileSize);
    WriteU32(check + 8, sum.checksum);
    return 1;
}
