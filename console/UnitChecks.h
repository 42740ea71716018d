#pragma once

#include <QList>
#include <QString>

// The checks of the floor-plan object dialogs, without a window.
namespace UnitChecks {

constexpr int DefaultPort = 5001;

// A stored network address: the text before the first ":" is the IP, the text after it the port;
// without a ":" the IP is empty and the whole text is the port. A port that is not a number reads
// as 5001.
void SplitConvalue(const QString& convalue, QString* ip, int* port);

// Four decimal parts 0..255 separated by dots ("192.168.1.20"); no names, no other forms.
bool IsNumericIPv4(const QString& text);

enum class NetAddress { Ok, BadAddress, BadPort };
// The address a network-mode controller is reached at: IP, ":" and the port. A port text that is
// not a number stands for 5001; a number outside 1..65535 and an IP that is not numeric IPv4 are
// refused.
NetAddress BuildConvalue(const QString& ip, const QString& portText, QString* convalue);

// Whether a controller ID is used by another controller: one stored on another plan than mapNo, or
// one of otherIcons (the IDs of the other icons of the shown plan). False with the reason when the
// database cannot be read.
bool ControllerIDTaken(int id, int mapNo, const QList<int>& otherIcons, bool* taken, QString* error);

// A link rectangle's size as typed: a text that is not a whole number leaves the size unchanged;
// sizes below 1 are refused likewise.
bool ParseSize(const QString& text, int* size);

} // namespace UnitChecks
