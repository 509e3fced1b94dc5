// The channels switched off from their menu, kept per user for each station and port
// (a worn or empty socket stays off across restarts until switched on again): the
// value "ChannelsOff <station> <port>" of the settings store holds their numbers as a
// channel list ("5,12"). User-interface thread only, as the store.
#pragma once

#include <string>

#include "channels/pending_channels.h"
#include "ui/settings_store.h"

// The name of the value for station (UTF-8) and port.
std::wstring ChannelsOffSettingName(const std::string& station, const std::wstring& port);
// The channels remembered as switched off; none when there is no value or it is not a
// channel list.
ChannelSet RecallChannelsOff(SettingsStore& store, const std::string& station,
                             const std::wstring& port);
// Stores off (an empty text for none); false when it could not be stored.
bool RememberChannelsOff(SettingsStore& store, const std::string& station, const std::wstring& port,
                         const ChannelSet& off);
