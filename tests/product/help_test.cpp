/* The help pages and sample documents of the Arbolix payload, as the manifest packs them. */
#include <string.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/arbolixmanifest.h"
#include "tests/support/testsupport.h"

namespace {

/* link resolved against the folder of page, as a stored name; "" when it climbs above the top */
std::string ResolveLink(const std::string &page, const std::string &link)
{
    // The page's own folder goes in front of the link and the whole path is then walked part by
    // part. For the page "Help\Pages\a.html" and the link "../img/b.png" the parts grow to Help,
    // Pages, lose Pages at "..", and end as "Help\img\b.png".
    std::vector<std::string> parts;
    // A page at the top has no backslash: npos + 1 wraps to 0, so the folder is empty and the link
    // resolves from the top.
    std::string folder = page.substr(0, page.find_last_of('\\') + 1);
    std::string path = folder;
    for (char c : link)
        path += c == '/' ? '\\' : c;
    std::string part;
    std::istringstream stream(path);
    while (std::getline(stream, part, '\\')) {
        if (part == "..") {
            if (parts.empty())
                return "";
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string result;
    for (const std::string &p : parts)
        result += (result.empty() ? "" : "\\") + p;
    return result;
}

TEST(HelpContent, PagesLinkOnlyToFilesOfThePayload)
{
    std::vector<ManifestEntry> entries;
    std::vector<PackEntry> packEntries;
    std::string error;
    ASSERT_TRUE(ReadArbolixManifest(entries, error) &&
                LoadManifestEntries(entries, ArbolixManifestFolder(), packEntries, error))
        << error;
    std::set<std::string> names;
    for (const PackEntry &entry : packEntries)
        names.insert(entry.name);
    int links = 0;
    for (const PackEntry &entry : packEntries) {
        // The size test comes first, because size() - 5 would wrap around for a shorter name.
        if (entry.name.size() < 5 || entry.name.substr(entry.name.size() - 5) != ".html")
            continue;
        SCOPED_TRACE(entry.name);
        std::string page(entry.data.begin(), entry.data.end());
        for (const char *attribute : {"href=\"", "src=\""}) {
            // This is a plain text search, not an HTML parser: a link with a "#" fragment or a web
            // address would be looked up whole as a file name and fail.
            for (size_t at = page.find(attribute); at != std::string::npos;
                 at = page.find(attribute, at + 1)) {
                size_t start = at + strlen(attribute);
                std::string link = page.substr(start, page.find('"', start) - start);
                SCOPED_TRACE(link);
                /* names as stored: the same case as the link, as a web browser would need */
                EXPECT_EQ(names.count(ResolveLink(entry.name, link)), 1u);
                links++;
            }
        }
    }
    // Without this the test would also pass if no page or no link had been found.
    EXPECT_GT(links, 0);
}

TEST(SampleDocuments, EachIsAnArbolixDocumentWithATitle)
{
    const char *samples[] = {"Welcome", "Trees", "Garden", "Family", "Project"};
    for (const char *sample : samples) {
        SCOPED_TRACE(sample);
        std::string text = ReadWholeFile(ArbolixManifestFolder() + "\\content\\Help\\Samples\\" +
                                         sample + ".abx");
        // Searching backwards from position 0 can match only at the very start.
        EXPECT_EQ(text.rfind("Arbolix document\r\nTitle: ", 0), 0u);
        // The first blank line ends the header. Its four bytes are skipped, and at least one byte
        // of body must follow.
        size_t body = text.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        EXPECT_GT(text.size(), body + 4);
        EXPECT_LE(text.size(), 65536u);
    }
}

} // namespace
