/*
 * Splits a submission's body into the report and the optional conditions. A body of another
 * content type is moved whole into the report; a multipart one is walked from boundary to boundary
 * in one forward pass, each part's name deciding where its bytes go. The first thing out of form
 * ends the walk with an error and drops what was gathered.
 */
#include "site/SubmissionForm.h"

#include "common/Text.h"
#include "http/WebText.h"
#include "report/SubmittedConditions.h"

namespace tachyra::server {

namespace {

// The value of `name=` among the parameters after a header's ";", quotes
// taken off; "" when it is not there.
std::string Parameter(std::string_view header, std::string_view name)
{
    std::size_t at = header.find(';');
    while (at != std::string_view::npos) {
        const std::size_t next = header.find(';', at + 1);
        std::string_view piece =
            Trimmed(header.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
        const std::size_t equals = piece.find('=');
        // Only the header's side is lower-cased, so `name` must be passed in lower case. The first
        // match wins.
        if (equals != std::string_view::npos && AsciiLower(Trimmed(piece.substr(0, equals))) == name) {
            std::string_view value = Trimmed(piece.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        at = next;
    }
    return {};
}

SubmissionParts Broken(std::string error)
{
    SubmissionParts parts;
    parts.ok = false;
    parts.error = std::move(error);
    return parts;
}

} // namespace

SubmissionParts ReadSubmissionBody(std::string_view contentType, std::string body)
{
    // Without a ";" the find gives npos and the whole header is the type. "Multipart/Form-Data;
    // boundary=x" becomes "multipart/form-data".
    const std::string type = AsciiLower(Trimmed(contentType.substr(0, contentType.find(';'))));
    if (type != "multipart/form-data") {
        SubmissionParts parts;
        parts.report = std::move(body);
        return parts;
    }
    const std::string boundary = Parameter(contentType, "boundary");
    if (boundary.empty() || boundary.size() > 70)
        return Broken("the multipart body names no boundary of 1 to 70 characters");
    const std::string delimiter = "--" + boundary;
    if (!body.starts_with(delimiter))
        return Broken("the multipart body does not start with its boundary");

    SubmissionParts parts;
    bool report = false;
    // At the top of each round `at` stands just past a delimiter. At the very end of the body both
    // compares see an empty piece and the body is refused.
    std::size_t at = delimiter.size();
    for (;;) {
        if (body.compare(at, 2, "--") == 0)
            break; // the closing delimiter; what follows it is left alone
        if (body.compare(at, 2, "\r\n") != 0)
            return Broken("a boundary line of the multipart body does not end with CR LF");
        at += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string::npos)
            return Broken("a part of the multipart body has no end of its headers");
        std::string name;
        // The bound lets in the last header line, whose CR LF is the first half of the blank
        // line's, so the find for `end` cannot fail.
        for (std::size_t line = at; line < headersEnd + 2;) {
            const std::size_t end = body.find("\r\n", line);
            const std::string_view header(body.data() + line, end - line);
            const std::size_t colon = header.find(':');
            if (colon != std::string_view::npos && AsciiLower(Trimmed(header.substr(0, colon))) == "content-disposition")
                name = Parameter(header.substr(colon + 1), "name");
            line = end + 2;
        }
        const std::size_t contentStart = headersEnd + 4;
        // The CR LF before the delimiter belongs to the delimiter, so the content ends ahead of
        // it.
        const std::size_t contentEnd = body.find("\r\n" + delimiter, contentStart);
        if (contentEnd == std::string::npos)
            return Broken("a part of the multipart body does not end with the boundary");
        std::string content = body.substr(contentStart, contentEnd - contentStart);
        // The flag, not the text, tells whether a report came: an empty report part counts, and a
        // second one is refused.
        if (name == conditions::ReportPart && !report) {
            parts.report = std::move(content);
            report = true;
        } else if (name == conditions::ConditionsPart && !parts.conditions) {
            parts.conditions = std::move(content);
        } else {
            return Broken("the multipart body has a part other than one \"report\" and at most one \"conditions\"");
        }
        // With the boundary "x" the delimiter is "--x", so `at` lands 5 bytes past the content's
        // end.
        at = contentEnd + 2 + delimiter.size();
    }
    if (!report)
        return Broken("the multipart body has no \"report\" part");
    return parts;
}

} // namespace tachyra::server
