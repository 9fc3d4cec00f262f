/* Archive times to and from "YYYY-MM-DDTHH:MM:SSZ", in the Gregorian calendar from 1601. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "tools/packer/isotime.h"

// Converts between FILETIME ticks and text with its own calendar arithmetic, so neither the local
// time zone nor the range of time_t plays a part. Parsing checks the shape, then the ranges, then
// counts days and scales them to ticks; formatting takes years and then months off the day count.
// Ticks below a second are lost in the text.
static bool IsLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

/* Days from 1601-01-01 to year-month-day of the Gregorian calendar. */
static int64_t DaysSince1601(int64_t year, int64_t month, int64_t day)
{
    static const int daysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int64_t y = year - 1601;
    // The year 1601 begins a 400-year cycle, so plain divisions count the leap days of the full
    // years before. For 1605-01-01 y is 4: 1460 days and one for 1604, 1461.
    int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + daysBefore[month - 1] + day - 1;
    if (IsLeapYear(year) && month > 2)
        days++;
    return days;
}

bool ParseIsoTime(const std::string &text, ArchiveTime &time)
{
    /* YYYY-MM-DDTHH:MM:SSZ, every digit in its place */
    static const char pattern[] = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != sizeof pattern - 1)
        return false;
    for (size_t i = 0; i < text.size(); i++) {
        if (pattern[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i])
            return false;
    }
    int64_t year = atoi(text.substr(0, 4).c_str());
    int64_t month = atoi(text.substr(5, 2).c_str());
    int64_t day = atoi(text.substr(8, 2).c_str());
    int64_t hour = atoi(text.substr(11, 2).c_str());
    int64_t minute = atoi(text.substr(14, 2).c_str());
    int64_t second = atoi(text.substr(17, 2).c_str());
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be in range before it indexes monthDays below.
    if (year < 1601 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    if (day > monthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0))
        return false;
    // 1601-01-02T00:00:01Z is 86401 seconds, or 864010000000 ticks.
    int64_t seconds = ((DaysSince1601(year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
    uint64_t ticks = (uint64_t)seconds * 10000000u;
    time.low = (uint32_t)ticks;
    time.high = (uint32_t)(ticks >> 32);
    return true;
}

std::string FormatIsoTime(const ArchiveTime &time)
{
    uint64_t seconds = ((uint64_t)time.high << 32 | time.low) / 10000000u;
    int64_t days = (int64_t)(seconds / 86400);
    int64_t rest = (int64_t)(seconds % 86400);
    /* count whole years, then months, from 1601 */
    int64_t year = 1601;
    for (;;) {
        int64_t length = IsLeapYear(year) ? 366 : 365;
        if (days < length)
            break;
        days -= length;
        year++;
    }
    int month = 1;
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Ends by December, since days is already less than the year's length.
    for (;;) {
        int length = monthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
        if (days < length)
            break;
        days -= length;
        month++;
    }
    char text[40];
    snprintf(text, sizeof text, "%04lld-%02d-%02lldT%02lld:%02lld:%02lldZ", (long long)year,
             month, (long long)days + 1, (long long)(rest / 3600), (long long)(rest / 60 % 60),
             (long long)(rest % 60));
    return text;
}
