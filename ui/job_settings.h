// The production job kept per user between runs (the values Lot, Product, Operator and
// Quantity of the settings store), and the per-user value RequireJob. User-interface
// thread only, as the store.
#pragma once

#include "records/production_job.h"
#include "ui/settings_store.h"

inline constexpr const wchar_t* kLotSettingName = L"Lot";
inline constexpr const wchar_t* kProductSettingName = L"Product";
inline constexpr const wchar_t* kOperatorSettingName = L"Operator";
inline constexpr const wchar_t* kQuantitySettingName = L"Quantity";
// "1": start-all and the channel buttons refuse until the job has a lot and an operator.
inline constexpr const wchar_t* kRequireJobSettingName = L"RequireJob";

// The job last remembered; a stored text a job field may not hold, or a quantity that is
// not a whole number from 1, is left out.
ProductionJob RecallJob(SettingsStore& store);
// Stores every field, empty ones included (a cleared field stays cleared); false when
// one could not be stored.
bool RememberJob(SettingsStore& store, const ProductionJob& job);
// Whether RequireJob is "1".
bool JobRequired(SettingsStore& store);
// Whether the job lets a channel start under RequireJob: a lot and an operator.
inline bool JobComplete(const ProductionJob& job) {
    return !job.lot.empty() && !job.operatorName.empty();
}
