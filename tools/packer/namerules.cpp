/*
 * The packer's rules for names in an archive's code page, the same on the build host and in
 * packer.exe: which code pages the setup can read names in, what a name's form must not hold,
 * and names compared as Windows compares file names.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "tools/packer/disk.h"
#include "tools/packer/namerules.h"

// Sends the 127 characters 0x01 to 0x7F through Utf8ToCodePage and back in one string, so a single
// pair of conversions settles the page. packer.cpp asks this before any name is read or written
// with a --codepage value.
std::string CheckNameCodePage(unsigned codePage)
{
    /* the setup splits names at backslash bytes and checks dots, colons and the rest by
       their ASCII bytes: every ASCII character must be its own byte, both ways */
    std::string ascii, form, back;
    for (int c = 1; c < 0x80; c++)
        ascii += (char)c;
    // A conversion that works gives an empty text, which does not match the prefix and goes on to
    // the next test. A message that starts with "code page " already names the page and is passed
    // on as it stands, so this test depends on the wording Utf8ToCodePage uses.
    std::string why = Utf8ToCodePage(ascii, codePage, form);
    if (why.compare(0, 10, "code page ") == 0)
        return why;
    // The order matters: back is filled by CodePageToUtf8 before the last comparison reads it. A
    // page that lacks a character, one that moves a byte and one that reads a byte back as
    // something else all end in the same message.
    if (!why.empty() || form != ascii || !CodePageToUtf8(ascii, codePage, back).empty() ||
        back != ascii)
        return "code page " + std::to_string(codePage) +
               " does not keep ASCII's bytes, so the setup would read its names otherwise";
    return "";
}

void ReadNameCodePage(unsigned codePage, NameCodePage &page)
{
    // U+00B9, U+00B2 and U+00B3 in UTF-8, that is superscript 1, 2 and 3: index i holds digit i +
    // 1.
    static const char *const digits[3] = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    for (int i = 0; i < 3; i++) {
        std::string form;
        // A digit without a form in the page, or with one that would leave no room for the
        // terminator, becomes an empty string instead of an error.
        if (!Utf8ToCodePage(digits[i], codePage, form).empty() ||
            form.size() >= sizeof page.superscripts[i])
            form.clear();
        // string::copy writes no terminator, so the next line adds it; the size test above keeps
        // that index inside the array.
        form.copy(page.superscripts[i], form.size());
        page.superscripts[i][form.size()] = '\0';
    }
}

/* The length of the UTF-8 character that starts with byte lead (1 for a stray byte). */
static size_t Utf8Length(unsigned char lead)
{
    // Judges by the lead byte alone: 0xE2 gives 3, and a continuation byte such as 0xA9 gives 1.
    // The result is at least 1, so a loop that steps by it always moves on.
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Compares lengths first and converts character by character only when some character took more
// than one byte, to find the one to name in the message. For example U+8868 in code page 932 is
// 0x95 0x5C: one character, two bytes, and the second is below 0x80, so the name is refused.
std::string CheckNameForm(const std::string &text, const std::string &form, unsigned codePage)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one for each
    // character.
    size_t characters = 0;
    for (unsigned char c : text)
        characters += (c & 0xC0) != 0x80;
    /* one byte for each character: nothing of a byte-wise split can fall inside one */
    if (form.size() == characters)
        return "";
    for (size_t i = 0; i < text.size();) {
        size_t length = Utf8Length((unsigned char)text[i]);
        std::string character = text.substr(i, length), bytes;
        i += length;
        // One byte cannot be split, and a character without a form of its own gives no bytes to
        // look at, so both are passed over.
        if (!Utf8ToCodePage(character, codePage, bytes).empty() || bytes.size() < 2)
            continue;
        // Starts at the second byte: in the double-byte code pages of Windows the lead byte is
        // 0x81 or above, and only a later byte can look like ASCII.
        for (size_t b = 1; b < bytes.size(); b++) {
            if ((unsigned char)bytes[b] < 0x80)
                return "has the character \"" + character + "\", whose form in code page " +
                       std::to_string(codePage) +
                       " holds a byte below 0x80 that the setup would take for an ASCII "
                       "character (0x5C for a backslash)";
        }
    }
    return "";
}

/*
 * The upper case of the UTF-16 units that have one, as Windows upcases file names (Wine's
 * RtlUpcaseUnicodeChar, which follows the file system's table: no upper case for U+00B5,
 * U+0131, U+017F or the title-case digraphs). Runs of units first to last, every step-th,
 * each moved by delta.
 */
static const struct {
    // The runs must stay in ascending order and must not overlap, because UpperUnit finds them by
    // binary search. Both ends belong to the run.
    uint16_t first, last;
    // Signed and wider than 16 bits, because some moves do not fit in an int16_t: 0x025C + 42319
    // is 0xA7AB.
    int32_t delta;
    // With 2, only every other unit counted from first is moved: in the run from 0x0101, 0x0103
    // becomes 0x0102, while 0x0102 is upper case already and stays.
    uint16_t step;
} upperRuns[] = {
    {0x0061, 0x007A, -32, 1},
    {0x00E0, 0x00F6, -32, 1},
    {0x00F8, 0x00FE, -32, 1},
    {0x00FF, 0x00FF, 121, 1},
    {0x0101, 0x012F, -1, 2},
    {0x0133, 0x0137, -1, 2},
    {0x013A, 0x0148, -1, 2},
    {0x014B, 0x0177, -1, 2},
    {0x017A, 0x017E, -1, 2},
    {0x0180, 0x0180, 195, 1},
    {0x0183, 0x0185, -1, 2},
    {0x0188, 0x0188, -1, 1},
    {0x018C, 0x018C, -1, 1},
    {0x0192, 0x0192, -1, 1},
    {0x0195, 0x0195, 97, 1},
    {0x0199, 0x0199, -1, 1},
    {0x019A, 0x019A, 163, 1},
    {0x019E, 0x019E, 130, 1},
    {0x01A1, 0x01A5, -1, 2},
    {0x01A8, 0x01A8, -1, 1},
    {0x01AD, 0x01AD, -1, 1},
    {0x01B0, 0x01B0, -1, 1},
    {0x01B4, 0x01B6, -1, 2},
    {0x01B9, 0x01B9, -1, 1},
    {0x01BD, 0x01BD, -1, 1},
    {0x01BF, 0x01BF, 56, 1},
    {0x01C6, 0x01C6, -2, 1},
    {0x01C9, 0x01C9, -2, 1},
    {0x01CC, 0x01CC, -2, 1},
    {0x01CE, 0x01DC, -1, 2},
    {0x01DD, 0x01DD, -79, 1},
    {0x01DF, 0x01EF, -1, 2},
    {0x01F3, 0x01F3, -2, 1},
    {0x01F5, 0x01F5, -1, 1},
    {0x01F9, 0x021F, -1, 2},
    {0x0223, 0x0233, -1, 2},
    {0x023C, 0x023C, -1, 1},
    {0x023F, 0x0240, 10815, 1},
    {0x0242, 0x0242, -1, 1},
    {0x0247, 0x024F, -1, 2},
    {0x0250, 0x0250, 10783, 1},
    {0x0251, 0x0251, 10780, 1},
    {0x0252, 0x0252, 10782, 1},
    {0x0253, 0x0253, -210, 1},
    {0x0254, 0x0254, -206, 1},
    {0x0256, 0x0257, -205, 1},
    {0x0259, 0x0259, -202, 1},
    {0x025B, 0x025B, -203, 1},
    {0x025C, 0x025C, 42319, 1},
    {0x0260, 0x0260, -205, 1},
    {0x0261, 0x0261, 42315, 1},
    {0x0263, 0x0263, -207, 1},
    {0x0265, 0x0265, 42280, 1},
    {0x0266, 0x0266, 42308, 1},
    {0x0268, 0x0268, -209, 1},
    {0x0269, 0x0269, -211, 1},
    {0x026A, 0x026A, 42308, 1},
    {0x026B, 0x026B, 10743, 1},
    {0x026C, 0x026C, 42305, 1},
    {0x026F, 0x026F, -211, 1},
    {0x0271, 0x0271, 10749, 1},
    {0x0272, 0x0272, -213, 1},
    {0x0275, 0x0275, -214, 1},
    {0x027D, 0x027D, 10727, 1},
    {0x0280, 0x0280, -218, 1},
    {0x0282, 0x0282, 42307, 1},
    {0x0283, 0x0283, -218, 1},
    {0x0287, 0x0287, 42282, 1},
    {0x0288, 0x0288, -218, 1},
    {0x0289, 0x0289, -69, 1},
    {0x028A, 0x028B, -217, 1},
    {0x028C, 0x028C, -71, 1},
    {0x0292, 0x0292, -219, 1},
    {0x029D, 0x029D, 42261, 1},
    {0x029E, 0x029E, 42258, 1},
    {0x0371, 0x0373, -1, 2},
    {0x0377, 0x0377, -1, 1},
    {0x037B, 0x037D, 130, 1},
    {0x03AC, 0x03AC, -38, 1},
    {0x03AD, 0x03AF, -37, 1},
    {0x03B1, 0x03C1, -32, 1},
    {0x03C3, 0x03CB, -32, 1},
    {0x03CC, 0x03CC, -64, 1},
    {0x03CD, 0x03CE, -63, 1},
    {0x03D7, 0x03D7, -8, 1},
    {0x03D9, 0x03EF, -1, 2},
    {0x03F2, 0x03F2, 7, 1},
    {0x03F3, 0x03F3, -116, 1},
    {0x03F8, 0x03F8, -1, 1},
    {0x03FB, 0x03FB, -1, 1},
    {0x0430, 0x044F, -32, 1},
    {0x0450, 0x045F, -80, 1},
    {0x0461, 0x0481, -1, 2},
    {0x048B, 0x04BF, -1, 2},
    {0x04C2, 0x04CE, -1, 2},
    {0x04CF, 0x04CF, -15, 1},
    {0x04D1, 0x052F, -1, 2},
    {0x0561, 0x0586, -48, 1},
    {0x10D0, 0x10FA, 3008, 1},
    {0x10FD, 0x10FF, 3008, 1},
    {0x13F8, 0x13FD, -8, 1},
    {0x1D79, 0x1D79, 35332, 1},
    {0x1D7D, 0x1D7D, 3814, 1},
    {0x1D8E, 0x1D8E, 35384, 1},
    {0x1E01, 0x1E95, -1, 2},
    {0x1EA1, 0x1EFF, -1, 2},
    {0x1F00, 0x1F07, 8, 1},
    {0x1F10, 0x1F15, 8, 1},
    {0x1F20, 0x1F27, 8, 1},
    {0x1F30, 0x1F37, 8, 1},
    {0x1F40, 0x1F45, 8, 1},
    {0x1F51, 0x1F57, 8, 2},
    {0x1F60, 0x1F67, 8, 1},
    {0x1F70, 0x1F71, 74, 1},
    {0x1F72, 0x1F75, 86, 1},
    {0x1F76, 0x1F77, 100, 1},
    {0x1F78, 0x1F79, 128, 1},
    {0x1F7A, 0x1F7B, 112, 1},
    {0x1F7C, 0x1F7D, 126, 1},
    {0x1F80, 0x1F87, 8, 1},
    {0x1F90, 0x1F97, 8, 1},
    {0x1FA0, 0x1FA7, 8, 1},
    {0x1FB0, 0x1FB1, 8, 1},
    {0x1FB3, 0x1FB3, 9, 1},
    {0x1FC3, 0x1FC3, 9, 1},
    {0x1FD0, 0x1FD1, 8, 1},
    {0x1FE0, 0x1FE1, 8, 1},
    {0x1FE5, 0x1FE5, 7, 1},
    {0x1FF3, 0x1FF3, 9, 1},
    {0x214E, 0x214E, -28, 1},
    {0x2170, 0x217F, -16, 1},
    {0x2184, 0x2184, -1, 1},
    {0x24D0, 0x24E9, -26, 1},
    {0x2C30, 0x2C5F, -48, 1},
    {0x2C61, 0x2C61, -1, 1},
    {0x2C65, 0x2C65, -10795, 1},
    {0x2C66, 0x2C66, -10792, 1},
    {0x2C68, 0x2C6C, -1, 2},
    {0x2C73, 0x2C73, -1, 1},
    {0x2C76, 0x2C76, -1, 1},
    {0x2C81, 0x2CE3, -1, 2},
    {0x2CEC, 0x2CEE, -1, 2},
    {0x2CF3, 0x2CF3, -1, 1},
    {0x2D00, 0x2D25, -7264, 1},
    {0x2D27, 0x2D27, -7264, 1},
    {0x2D2D, 0x2D2D, -7264, 1},
    {0xA641, 0xA66D, -1, 2},
    {0xA681, 0xA69B, -1, 2},
    {0xA723, 0xA72F, -1, 2},
    {0xA733, 0xA76F, -1, 2},
    {0xA77A, 0xA77C, -1, 2},
    {0xA77F, 0xA787, -1, 2},
    {0xA78C, 0xA78C, -1, 1},
    {0xA791, 0xA793, -1, 2},
    {0xA794, 0xA794, 48, 1},
    {0xA797, 0xA7A9, -1, 2},
    {0xA7B5, 0xA7C3, -1, 2},
    {0xA7C8, 0xA7CA, -1, 2},
    {0xA7D1, 0xA7D1, -1, 1},
    {0xA7D7, 0xA7D9, -1, 2},
    {0xA7F6, 0xA7F6, -1, 1},
    {0xAB53, 0xAB53, -928, 1},
    {0xAB70, 0xABBF, -38864, 1},
    {0xFF41, 0xFF5A, -32, 1},
};

/* unit in upper case, or unit itself */
static uint32_t UpperUnit(uint32_t unit)
{
    // Binary search over the half-open range low to high. A unit inside a run but off its step is
    // returned unchanged at once, since no other run can hold it. For example 0x00FF meets its own
    // run and becomes 0x00FF + 121 = 0x0178.
    size_t low = 0, high = sizeof upperRuns / sizeof upperRuns[0];
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (unit < upperRuns[middle].first)
            high = middle;
        else if (unit > upperRuns[middle].last)
            low = middle + 1;
        else
            return (unit - upperRuns[middle].first) % upperRuns[middle].step == 0
                       ? (uint32_t)((int32_t)unit + upperRuns[middle].delta)
                       : unit;
    }
    // The unit falls in a gap between runs, as 0x00F7 (the division sign) does between 0x00F6 and
    // 0x00F8.
    return unit;
}

// Writes the code in the shortest UTF-8 form: 0x0178 gives 0xC5 0xB8. Folding builds a new string
// this way because upper case can be longer than lower case: U+023F takes two bytes, its upper
// case U+2C7E three.
static void AppendUtf8(std::string &text, uint32_t code)
{
    if (code < 0x80) {
        text += (char)code;
    } else if (code < 0x800) {
        text += (char)(0xC0 | code >> 6);
        text += (char)(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += (char)(0xE0 | code >> 12);
        text += (char)(0x80 | (code >> 6 & 0x3F));
        text += (char)(0x80 | (code & 0x3F));
    } else {
        text += (char)(0xF0 | code >> 18);
        text += (char)(0x80 | (code >> 12 & 0x3F));
        text += (char)(0x80 | (code >> 6 & 0x3F));
        text += (char)(0x80 | (code & 0x3F));
    }
}

// Decodes each character, moves it with UpperUnit and encodes it again. The result is a key to
// compare, as FindNameClash does, not a text to show. Malformed UTF-8 is not reported: a stray
// byte is folded as the code of its own value.
std::string FoldNameCase(const std::string &text)
{
    std::string folded;
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = (unsigned char)text[i];
        size_t length = Utf8Length(lead);
        // A character cut off by the end of the text counts as a single byte; otherwise the loop
        // below would read past the end.
        if (i + length > text.size())
            length = 1;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes. For 0xC3 0xA9 that gives 3, then 3 << 6 | 0x29 = 0xE9, which folds to 0xC9.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t b = 1; b < length; b++)
            code = code << 6 | ((unsigned char)text[i + b] & 0x3F);
        i += length;
        /* units beyond the basic plane are pairs of surrogates, which have no upper case */
        AppendUtf8(folded, code < 0x10000 ? UpperUnit(code) : code);
    }
    return folded;
}

/* part of a name (in codePage) as UTF-8 to show, with a byte that has no character as \xNN */
static std::string ShownPart(const std::string &part, unsigned codePage)
{
    std::string shown;
    if (CodePageToUtf8(part, codePage, shown).empty())
        return shown;
    // Drops whatever the failed conversion left. From here on every byte from 0x80 up is escaped,
    // also those of characters that could have been shown.
    shown.clear();
    for (unsigned char c : part) {
        // Room for a backslash, x, two hexadecimal digits and the terminator.
        char escape[5];
        snprintf(escape, sizeof escape, "\\x%02X", c);
        shown += c < 0x80 && c >= 0x20 ? std::string(1, (char)c) : std::string(escape);
    }
    return shown;
}

// CheckEntryName decides; apart from the length, the tests after it only find words for its
// refusal. Each returns at the first match, so their order decides which message a name with
// several faults gets.
std::string NameRuleBroken(const std::string &name, uint32_t flags, const NameCodePage &page,
                           unsigned codePage)
{
    // Counts the bytes of name: 259 pass, 260 do not.
    if (name.size() > PACKER_NAME_LIMIT)
        return "the name has " + std::to_string(name.size()) + " characters, over the limit of " +
               std::to_string(PACKER_NAME_LIMIT) +
               ": the install folder, a backslash and the name must fit in a path of " +
               std::to_string(PACKER_NAME_LIMIT) + " characters";
    if (CheckEntryName(name.c_str(), flags, &page) == ARCHIVE_OK)
        return "";
    // Must come before the tests below that read name[0].
    if (name.empty())
        return "the name is empty";
    static const char forbidden[] = "<>:\"/|?*";
    // Goes over the whole name before the search for forbidden characters, which relies on it:
    // strchr would also find the terminator of its list for a zero byte.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            snprintf(code, sizeof code, "0x%02X", c);
            return std::string("the name has the control character ") + code +
                   ", which Windows does not allow in names";
        }
    }
    if (name[0] == '\\')
        return "the name must be relative: it begins with a backslash";
    // Tested before the forbidden characters, because the colon is one of them and a name such as
    // C:\x deserves the message about the drive.
    if (name.size() >= 2 && name[1] == ':')
        return "the name must be relative: it begins with the drive \"" + name.substr(0, 2) +
               "\"";
    for (char c : name) {
        if (strchr(forbidden, c))
            return std::string("the name has the character \"") + c +
                   "\", which Windows does not allow in names (none of < > : \" / | ? *)";
    }
    if ((flags & ENTRY_SYSTEM) && name.find('\\') != std::string::npos)
        return "a system entry's name must be a bare file name, without a folder: it goes to "
               "the system folder";
    // The bound is <= so that a backslash at the end still gives a last, empty segment: in "Help\"
    // the second round starts at 5, the size, and is refused. Without one, end is the size, start
    // becomes size + 1 and the loop ends.
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find('\\', start);
        if (end == std::string::npos)
            end = name.size();
        std::string segment = name.substr(start, end - start);
        start = end + 1;
        if (segment.empty())
            return "the name has an empty segment (two backslashes in a row, or one at its end)";
        std::string shown = ShownPart(segment, codePage);
        // Comes before the test for a final dot, which these two segments would also meet.
        if (segment == "." || segment == "..")
            return "the name has the segment \"" + segment +
                   "\", which would lead outside its folder";
        // back() needs a segment that is not empty, which the test above ensures.
        if (segment.back() == '.' || segment.back() == ' ')
            return "the segment \"" + shown +
                   "\" ends in a dot or a blank, which Windows drops, so it would name another "
                   "file or folder";
        // Flags of 0 leave the entry's own kind out of the question. The other rules have been
        // ruled out for this segment by now, so a refusal is put down to a device name.
        if (CheckEntryName(segment.c_str(), 0, &page) != ARCHIVE_OK)
            return "the segment \"" + shown +
                   "\" is a device name of Windows, which opens the device, not a file (as "
                   "CON, AUX, NUL, CONIN$, COM1 or LPT1, with any extension)";
    }
    // Keeps a refused name from coming back as "" when none of the tests above explains it.
    return "the setup refuses the name";
}

// One pass that checks each name against the earlier ones, so second is the lowest index that
// clashes. flags must have an element for each name, since both are read with the same index.
// first and second are written only when a clash is returned.
std::string FindNameClash(const std::vector<std::string> &names,
                          const std::vector<uint32_t> &flags, size_t &first, size_t &second)
{
    std::map<std::string, size_t> files;   /* folded name: its entry */
    std::map<std::string, size_t> folders; /* folded folder of an install-folder entry: the first entry in it */
    for (size_t i = 0; i < names.size(); i++) {
        std::string folded = FoldNameCase(names[i]);
        // Looked up before the flags are considered, so a system entry and an install-folder entry
        // of the same name clash too.
        auto same = files.find(folded);
        if (same != files.end()) {
            first = same->second;
            second = i;
            return "already has this name (\"" + names[same->second] +
                   "\", as Windows compares names)";
        }
        // A system entry goes to another folder, so it is kept only for the comparison of equal
        // names and takes no part in the folder tests.
        if (flags[i] & ENTRY_SYSTEM) {
            files.insert(std::make_pair(folded, i));
            continue;
        }
        // This name is a file where an earlier entry needs a folder: with Help\x.txt as entry 0
        // and Help as entry 1, HELP is found in folders, and first is 0 and second 1.
        auto inside = folders.find(folded);
        if (inside != folders.end()) {
            first = inside->second;
            second = i;
            return "has \"" + names[inside->second] + "\", which needs \"" + names[i] +
                   "\" as a folder, not a file";
        }
        // Visits each folder above the file, outermost first: A\B\C.TXT gives A, then A\B.
        for (size_t at = folded.find('\\'); at != std::string::npos;
             at = folded.find('\\', at + 1)) {
            std::string folder = folded.substr(0, at);
            auto file = files.find(folder);
            // A system entry called Help does not stand in the way of a folder Help in the install
            // folder, hence the flag test.
            if (file != files.end() && !(flags[file->second] & ENTRY_SYSTEM)) {
                first = file->second;
                second = i;
                return "has \"" + names[file->second] + "\" as a file, which this entry needs "
                       "as a folder";
            }
            // insert leaves a key that exists alone, so a folder keeps the first entry that needed
            // it.
            folders.insert(std::make_pair(folder, i));
        }
        files.insert(std::make_pair(folded, i));
    }
    return "";
}
