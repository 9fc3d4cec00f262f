/* Prompt for unit tests: records each call and returns the scripted answers in order. */
#include <stdarg.h>
#include <stdio.h>

#include <deque>

#include "core/core.h"
#include "tests/support/testsupport.h"

static std::deque<int> answers;
static std::vector<PromptCall> calls;

void ScriptPrompts(std::initializer_list<int> list)
{
    answers.assign(list.begin(), list.end());
    calls.clear();
}

const std::vector<PromptCall> &PromptCalls()
{
    return calls;
}

void ResetPrompts()
{
    answers.clear();
    calls.clear();
}

int Prompt(UINT style, const char *format, ...)
{
    char text[2048];
    va_list values;
    va_start(values, format);
    vsnprintf(text, sizeof text, format, values);
    va_end(values);
    /* the record is the test's, not an allocation of the code under test */
    PauseAllocations(1);
    calls.push_back(PromptCall{style, text});
    PauseAllocations(0);
    if (answers.empty())
        return IDCANCEL;
    int answer = answers.front();
    answers.pop_front();
    return answer;
}
