/*
 * Converts the job between its UTF-8 fields and the wide strings of the settings store. Reading
 * checks each value again, because a stored text need not have come from the job window.
 */
#include "ui/job_settings.h"

#include <windows.h>

#include <string>

#include "channels/job_texts.h"
#include "ui/text_conversion.h"

namespace {

std::string RecallText(SettingsStore& store, const wchar_t* name) {
    const std::string text = NarrowText(store.Read(name).value_or(L""), CP_UTF8);
    // A missing value and a refused one both end as an empty string.
    return JobTextProblem(text).empty() ? text : std::string();
}

}  // namespace

ProductionJob RecallJob(SettingsStore& store) {
    ProductionJob job;
    job.lot = RecallText(store, kLotSettingName);
    job.product = RecallText(store, kProductSettingName);
    job.operatorName = RecallText(store, kOperatorSettingName);
    job.quantity =
        ParseJobQuantity(NarrowText(store.Read(kQuantitySettingName).value_or(L""), CP_UTF8));
    return job;
}

bool RememberJob(SettingsStore& store, const ProductionJob& job) {
    const std::wstring quantity = job.quantity ? std::to_wstring(*job.quantity) : L"";
    bool stored = store.Write(kLotSettingName, WidenText(job.lot, CP_UTF8));
    // The write stands left of && so that it runs even after an earlier one failed; one failure
    // still makes the result false.
    stored = store.Write(kProductSettingName, WidenText(job.product, CP_UTF8)) && stored;
    stored = store.Write(kOperatorSettingName, WidenText(job.operatorName, CP_UTF8)) && stored;
    return store.Write(kQuantitySettingName, quantity) && stored;
}

bool JobRequired(SettingsStore& store) {
    return store.Read(kRequireJobSettingName).value_or(L"") == L"1";
}
