/*
 * Builds the session request body and reads each scanner reply into a plain struct. Each reader
 * checks every key and type it needs before returning, and any missing key or wrong type gives
 * nullopt. All readers parse through parseObject, which drops documents that are not objects. The
 * Status readers go through statusObject, which keeps the parsed document alive in the caller's
 * optional so the member pointers stay valid. Numbers are kept as their JSON text for display and,
 * for image counts, also as ints that are clamped or checked to fit.
 */
#include "scanner/session_json.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/json_reading.h"
#include "scanner/page_batch.h"

using nlohmann::json;

namespace {

// Anything but an object is no reply of ours.
std::optional<json> parseObject(const std::string& body)
{
    std::optional<json> doc = parseOutsideJson(body);
    // A parse failure passes through as nullopt, and a valid document that is not an object
    // becomes nullopt here.
    if (doc && !doc->is_object())
        return std::nullopt;
    return doc;
}

const json* stringMember(const json& object, const char* key)
{
    // The member is kept only if it has the right type, so a caller tests one pointer for both
    // absence and type.
    const json* value = findMember(object, key);
    return value && value->is_string() ? value : nullptr;
}

const json* numberMember(const json& object, const char* key)
{
    const json* value = findMember(object, key);
    return value && value->is_number() ? value : nullptr;
}

// The "Status" object of a reply that is an object holding one; the document stays alive in doc.
const json* statusObject(const std::string& body, std::optional<json>& doc)
{
    // doc is overwritten on each call, and the returned pointer is valid only while doc holds this
    // document.
    doc = parseObject(body);
    return doc ? findMember(*doc, "Status") : nullptr;
}

// A number shown as its compact JSON text.
std::string numberText(const json& value) { return value.dump(); }

// A count of pages from any JSON number: whole pages up to INT_MAX; a count below 0, which cannot be
// true, is unknown.
int pageCount(const json& value)
{
    // Unsigned values above INT_MAX clamp to INT_MAX, and signed values below 0 are unknown.
    if (value.is_number_unsigned())
        return static_cast<int>(std::min<unsigned long long>(value.get<unsigned long long>(), INT_MAX));
    if (value.is_number_integer()) {
        const long long number = value.get<long long>();
        return number < 0 ? kUnknownCount : static_cast<int>(std::min<long long>(number, INT_MAX));
    }
    // Floats are floored first. 3.7 gives 3, and -0.5 floors to -1, which is unknown. NaN fails
    // number >= 0 and is unknown too.
    const double number = std::floor(value.get<double>());
    if (!(number >= 0))
        return kUnknownCount;
    // A float such as 3e10 gives INT_MAX.
    return number >= INT_MAX ? INT_MAX : static_cast<int>(number);
}

}  // namespace

std::string sessionRequestBody(const std::string& login)
{
    const json body = {{"OCPUserName", login}};
    // An indent of -1 makes the output compact, and replace puts U+FFFD in place of bytes that are
    // not UTF-8 instead of throwing.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<SessionOpened> readSessionOpened(const std::string& body)
{
    auto doc = parseObject(body);
    if (!doc)
        return std::nullopt;
    const json* id = stringMember(*doc, "SessionId");
    if (!id)
        return std::nullopt;
    return SessionOpened {id->get<std::string>()};
}

std::optional<ScannerStatus> readScannerStatus(const std::string& body)
{
    std::optional<json> doc;
    const json* status = statusObject(body, doc);
    if (!status)
        return std::nullopt;
    const json* state = stringMember(*status, "ScannerState");
    const json* model = stringMember(*status, "Mdl");
    // Both members must be strings; one alone gives nothing.
    if (!state || !model)
        return std::nullopt;
    return ScannerStatus {state->get<std::string>(), model->get<std::string>()};
}

std::optional<std::string> readSessionState(const std::string& body)
{
    std::optional<json> doc;
    const json* status = statusObject(body, doc);
    if (!status)
        return std::nullopt;
    const json* state = stringMember(*status, "State");
    if (!state)
        return std::nullopt;
    return state->get<std::string>();
}

std::optional<SessionStatus> readSessionStatus(const std::string& body)
{
    std::optional<json> doc;
    const json* status = statusObject(body, doc);
    if (!status)
        return std::nullopt;
    // NumImagesScanned is fetched without a type check so that it can be required to be an
    // integer, not just any number; 3.0 is a float and is refused.
    const json* scanned = findMember(*status, "NumImagesScanned");
    const json* stored = numberMember(*status, "NumImagesStored");
    const json* percent = numberMember(*status, "PercentAvailable");
    const json* paper = stringMember(*status, "PaperDetected");
    const json* lastError = stringMember(*status, "LastError");
    const json* state = stringMember(*status, "State");
    if (!scanned || !scanned->is_number_integer() || !stored || !percent || !paper || !lastError || !state)
        return std::nullopt;
    // The count bounds the image loops, so it must fit the counter that keeps it.
    long long count = 0;
    // Unsigned values above INT_MAX refuse the whole reply, rather than clamping as pageCount does
    // for NumImagesStored.
    if (scanned->is_number_unsigned()) {
        if (scanned->get<unsigned long long>() > static_cast<unsigned long long>(INT_MAX))
            return std::nullopt;
        count = static_cast<long long>(scanned->get<unsigned long long>());
    } else {
        count = scanned->get<long long>();
        // Negative counts down to INT_MIN are accepted as they stand.
        if (count < INT_MIN || count > INT_MAX)
            return std::nullopt;
    }

    SessionStatus out;
    out.imagesScanned = numberText(*scanned);
    out.imagesScannedCount = static_cast<int>(count);
    out.imagesStored = numberText(*stored);
    out.imagesStoredCount = pageCount(*stored);
    // A PercentAvailable of 42.5 shows as "42.5%".
    out.memory = numberText(*percent) + "%";
    // Only the exact string "0" means no paper; any other string, the empty one included, shows
    // "Yes".
    out.paperDetected = paper->get<std::string>() == "0" ? "No" : "Yes";
    out.lastError = lastError->get<std::string>();
    out.state = state->get<std::string>();
    return out;
}
