#pragma once
// The JSON objects that LAN operations send inside one form field, built in
// the terminal's member order (compact text, members as ordered_json keeps
// them).
#include <string>

namespace facedesk {

// Person: {"id","name","idcardNum"}, all strings, always present.
std::string personObject(const std::string& id, const std::string& name,
                         const std::string& idcardNum);

// Periods: passtime1 as it is, then ",passtime2" and ",passtime3" when not empty.
std::string joinPasstimes(const std::string& passtime1, const std::string& passtime2,
                          const std::string& passtime3);
// Pass time: {"personId","passtime"}, both strings.
std::string passtimeObject(const std::string& personId, const std::string& joinedPeriods);

// Wireless: {"ssId","pwd","isDHCPMod" (Boolean: mode != 0),"ip","gateway","dns"}.
std::string wifiObject(const std::string& ssId, const std::string& pwd, int isDHCPMod,
                       const std::string& ip, const std::string& gateway, const std::string& dns);

}  // namespace facedesk
