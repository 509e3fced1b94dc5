/*
 * Stores and recalls a set of channels as one text value, written as comma-separated channel
 * numbers and read back through the channel list parser. Both directions take the name from
 * ChannelsOffSettingName, so a change there leaves values stored earlier unfound.
 */
#include "ui/channels_off.h"

#include <windows.h>

#include "channels/channel_list.h"
#include "ui/text_conversion.h"

std::wstring ChannelsOffSettingName(const std::string& station, const std::wstring& port) {
    return L"ChannelsOff " + WidenText(station, CP_UTF8) + L" " + port;
}

ChannelSet RecallChannelsOff(SettingsStore& store, const std::string& station,
                             const std::wstring& port) {
    ChannelSet off;
    const std::wstring text = store.Read(ChannelsOffSettingName(station, port)).value_or(L"");
    if (text.empty()) {
        return off;
    }
    if (const auto indices = ParseChannelList(NarrowText(text, CP_UTF8))) {
        for (int index : *indices) {
            off.set(static_cast<std::size_t>(index));
        }
    }
    return off;
}

bool RememberChannelsOff(SettingsStore& store, const std::string& station, const std::wstring& port,
                         const ChannelSet& off) {
    std::wstring text;
    for (int i = 0; i < kChannelCount; ++i) {
        if (off[static_cast<std::size_t>(i)]) {
            text += (text.empty() ? L"" : L",") + std::to_wstring(ChannelNumber(i));
        }
    }
    // Written even when the text is empty, so that channels stored before do not come back at the
    // next recall.
    return store.Write(ChannelsOffSettingName(station, port), text);
}
