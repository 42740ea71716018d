/*
 * Builds the ordered steps that carry a parameter set or the time-zone groups to a controller and
 * back. Nothing is sent here: a step holds its name, its command text, the reply length and, where
 * needed, a reader for the reply and a condition for running it. Downloads check the ranges first
 * and hand over no steps on a fault. Uploads bind their readers to fields of the caller's target,
 * so the target has to stay alive and in place until the transfer has ended. In the parameter
 * sequences, the answer to the version query decides during the transfer whether the zone steps
 * run.
 */
#include "controllers/ParameterCommands.h"

#include "comm/Commands.h"

#include <initializer_list>
#include <memory>

namespace ParameterCommands {

namespace {

// A field of a reply: its 1-based position, width and the range of its column.
struct Field {
    int from;
    int width;
    int minimum;
    int maximum;
    int* into;
};

// Reads every field or none: a field that is not a number in its column's range fails the reply.
bool readFields(const QString& reply, std::initializer_list<Field> fields) {
    // Values wait here until the whole list has passed, so a reply that fails halfway leaves the
    // targets unchanged. The array limits a list to eight fields; the longest one used below has
    // four.
    int values[8];
    int i = 0;
    for (const Field& f : fields) {
        const auto v = Cmd::digitsAt(reply, f.from, f.width);
        if (!v || *v < f.minimum || *v > f.maximum)
            return false;
        values[i++] = *v;
    }
    // The second pass repeats the order of the first, which is what pairs each value with its own
    // target.
    i = 0;
    for (const Field& f : fields)
        *f.into = values[i++];
    return true;
}

// Step name from command letters and number: "DB" and 3 give "DB3".
QString numbered(const char* letters, int n) { return QLatin1String(letters) + QString::number(n); }

// Turns the 1-based number of the command texts into an array index. n must be at least 1: zero
// would wrap to a huge size_t.
size_t at(int n) { return static_cast<size_t>(n - 1); }

// The AV step and the gate it sets for the zone steps after it.
struct FirmwareGate {
    // Shared rather than a plain member because the steps outlive the gate, which is a local of
    // the function that builds them. It starts false, so without an AV reply the zone steps stay
    // out.
    std::shared_ptr<bool> zones = std::make_shared<bool>(false);
    TransferStep step(int id) const {
        auto z = zones;
        // The reader accepts whatever version is reported: old firmware closes the gate but does
        // not fail the transfer.
        return {QStringLiteral("AV"), Cmd::firmwareVersion(id), 0, [z](const QString& reply) {
                    *z = AutoOpenZones(reply);
                    return true;
                },
                {}};
    }
    // Returns a function instead of a value because the answer is not known yet while the sequence
    // is being built.
    std::function<bool()> when() const {
        auto z = zones;
        return [z] { return *z; };
    }
};

} // namespace

bool AutoOpenZones(const QString& reply) {
    // A character the reply does not reach reads as an empty text, below every digit.
    const QChar major = reply.size() >= 7 ? reply.at(6) : QChar();
    // Minor sits at index 8, behind the separator at index 7. A reply of 7 or 8 characters
    // therefore gives a major digit with a null minor.
    const QChar minor = reply.size() >= 9 ? reply.at(8) : QChar();
    return Cmd::FirmwareVersion{major, minor}.hasAutoOpenZones();
}

// Builds the steps in five groups so that both orders can be joined from the same pieces. *steps
// is assigned only at the end and stays untouched when a value is refused. TIMEOUT_TIME is the one
// number limited here instead of refused: a stored 0 goes out as 1.
bool Download(int id, const ControllerParameterSet& s, TransferSequence* steps, RangeFault* fault,
              SequenceOrder order) {
    // A local fault lets callers pass a null pointer when they only need the yes or no.
    RangeFault f;
    if (FindRangeFault(s, &f)) {
        if (fault)
            *fault = f;
        return false;
    }
    const bool bulk = order == SequenceOrder::Bulk;
    TransferSequence inputs, duress, cards, zones, options;
    auto set = [](TransferSequence& q, QString name, QString command) {
        q.append({std::move(name), std::move(command), 0, {}, {}});
    };
    // The bulk download leaves out inputs 7 and 8.
    for (int n = 1; n <= (bulk ? 6 : 8); ++n)
        set(inputs, numbered("DB", n), Cmd::setInput(id, n, s.DI[at(n)], s.DIS[at(n)] == 1));
    for (int n = 1; n <= 4; ++n)
        set(inputs, numbered("DC", n), Cmd::setOutput(id, n, s.K[at(n)], s.KT[at(n)]));
    set(inputs, QStringLiteral("DE"), Cmd::setTimerWindow(id, s.StartHour, s.StartMinute, s.EndHour, s.EndMinute));
    set(duress, QStringLiteral("BB"), Cmd::setDuress(id, s.EnabledDuress == 1));
    for (int n = 1; n <= 4; ++n)
        set(duress, numbered("BC", n), Cmd::setDuressPin(id, n, s.DuressPin[at(n)]));
    for (int n = 1; n <= 3; ++n)
        set(cards, numbered("BA", n), Cmd::setSettingCard(id, n, s.MasterCard[at(n)], s.MasterPin[at(n)]));
    const FirmwareGate gate;
    zones.append(gate.step(id));
    if (bulk) {
        // A controller that does not say its version still takes the rest, without the zones.
        zones.last().optional = true;
        zones.last().advances = false;
    }
    // The zone steps are put in the list whatever the firmware; their condition, asked during the
    // transfer, decides. They have to come after the AV step that sets it.
    for (int n = 1; n <= 4; ++n)
        zones.append({numbered("DG", n),
                      Cmd::setAutoOpenZone(id, n, s.ZoneStartHour[at(n)], s.ZoneStartMinute[at(n)],
                                           s.ZoneEndHour[at(n)], s.ZoneEndMinute[at(n)]),
                      0, {}, gate.when()});
    set(options, QStringLiteral("BD"), Cmd::setForce(id, s.FORCE == 1));
    set(options, QStringLiteral("BE"), Cmd::setDoorTimeout(id, s.TIMEOUT == 1, qBound(1, s.TIMEOUT_TIME, 99)));
    set(options, QStringLiteral("CH"), Cmd::setInOutMode(id, s.INOUT_MODE));
    set(options, QStringLiteral("CK"), Cmd::setInOutSwap(id, s.INOUT_SWAP == 1));
    if (bulk) {
        // Starts at 1 because BD, at index 0, keeps its normal pacing. This relies on BD being
        // appended first to options.
        for (qsizetype i = 1; i < options.size(); ++i) { // BE, CH, CK follow each other without a pause
            options[i].paced = false;
            options[i].advances = false;
        }
        *steps = inputs + zones + duress + cards + options;
    } else {
        *steps = inputs + duress + cards + zones + options;
    }
    return true;
}

TransferSequence Upload(int id, ControllerParameterSet* t) {
    TransferSequence q;
    // The length given with a query is the position of its last character: for DC, a three-digit
    // field from character 7 ends at 9. A changed field layout needs both numbers changed.
    auto query = [&q](QString name, QString command, int length, std::function<bool(const QString&)> take,
                      std::function<bool()> when = {}) {
        q.append({std::move(name), std::move(command), length, std::move(take), std::move(when)});
    };
    for (int n = 1; n <= 8; ++n) {
        int* di = &t->DI[at(n)];
        int* dis = &t->DIS[at(n)];
        // The contact type of the call inputs is not programmed: their second digit is not taken.
        const bool call = n == 5 || n == 6;
        // Inputs 5 and 6 still have to answer with seven characters, but their DIS keeps whatever
        // the target held before. The pointers are captured by value, since the reader runs long
        // after this loop has ended.
        query(numbered("DB", n), Cmd::queryInput(id, n), 7, [di, dis, call](const QString& r) {
            return call ? readFields(r, {{6, 1, 0, 9, di}}) : readFields(r, {{6, 1, 0, 9, di}, {7, 1, 0, 1, dis}});
        });
    }
    for (int n = 1; n <= 4; ++n) {
        int* k = &t->K[at(n)];
        int* kt = &t->KT[at(n)];
        query(numbered("DC", n), Cmd::queryOutput(id, n), 9,
              [k, kt](const QString& r) { return readFields(r, {{6, 1, 0, 9, k}, {7, 3, 0, 999, kt}}); });
    }
    // Reader shared by the timer window and the four zones. With "10301745" from character 6 it
    // stores 10:30 to 17:45. Each part is checked alone; a start later than the end passes.
    auto window = [](int* sh, int* sm, int* eh, int* em) {
        return [=](const QString& r) {
            return readFields(r, {{6, 2, 0, 23, sh}, {8, 2, 0, 59, sm}, {10, 2, 0, 23, eh}, {12, 2, 0, 59, em}});
        };
    };
    query(QStringLiteral("DE"), Cmd::queryTimerWindow(id), 13,
          window(&t->StartHour, &t->StartMinute, &t->EndHour, &t->EndMinute));
    int* duress = &t->EnabledDuress;
    query(QStringLiteral("BB"), Cmd::queryDuress(id), 6,
          [duress](const QString& r) { return readFields(r, {{6, 1, 0, 1, duress}}); });
    for (int n = 1; n <= 4; ++n) {
        int* pin = &t->DuressPin[at(n)];
        query(numbered("BC", n), Cmd::queryDuressPin(id, n), 9,
              [pin](const QString& r) { return readFields(r, {{6, 4, 0, 9999, pin}}); });
    }
    for (int n = 1; n <= 3; ++n) {
        QString* card = &t->MasterCard[at(n)];
        int* pin = &t->MasterPin[at(n)];
        query(numbered("BA", n), Cmd::querySettingCard(id, n), 19, [card, pin](const QString& r) {
            const QString c = r.mid(5, 10).trimmed();
            // The card is tested before readFields writes the PIN, and assigned only after the PIN
            // was read, so card and PIN change together or not at all. A blank card field trims to
            // an empty text, which is valid.
            if (!ValidSettingCard(c) || !readFields(r, {{16, 4, 0, 9999, pin}}))
                return false;
            *card = c;
            return true;
        });
    }
    // When the gate stays closed the zone queries are not asked, and the zone times in the target
    // keep their earlier values.
    const FirmwareGate gate;
    q.append(gate.step(id));
    for (int n = 1; n <= 4; ++n)
        query(numbered("DG", n), Cmd::queryAutoOpenZone(id, n), 13,
              window(&t->ZoneStartHour[at(n)], &t->ZoneStartMinute[at(n)], &t->ZoneEndHour[at(n)],
                     &t->ZoneEndMinute[at(n)]),
              gate.when());
    auto flag = [](int* into) { return [into](const QString& r) { return readFields(r, {{6, 1, 0, 1, into}}); }; };
    query(QStringLiteral("BD"), Cmd::queryForce(id), 6, flag(&t->FORCE));
    int* timeout = &t->TIMEOUT;
    int* timeoutTime = &t->TIMEOUT_TIME;
    // Takes 0 as well, although a download sends at least 1.
    query(QStringLiteral("BE"), Cmd::queryDoorTimeout(id), 8, [timeout, timeoutTime](const QString& r) {
        return readFields(r, {{6, 1, 0, 1, timeout}, {7, 2, 0, 99, timeoutTime}});
    });
    query(QStringLiteral("CH"), Cmd::queryInOutMode(id), 6, flag(&t->INOUT_MODE));
    query(QStringLiteral("CK"), Cmd::queryInOutSwap(id), 6, flag(&t->INOUT_SWAP));
    return q;
}

// Range faults cover the numbers only. The week mask is not checked: days() turns everything but
// '1' into a day off.
bool DownloadTimeZoneGroups(int id, const TimeZoneGroupSet& s, TransferSequence* steps, RangeFault* fault) {
    RangeFault f;
    if (FindRangeFault(s, &f)) {
        if (fault)
            *fault = f;
        return false;
    }
    TransferSequence q;
    for (int g = 1; g <= 4; ++g)
        q.append({numbered("EA", g),
                  Cmd::setTimeZoneGroup(id, g, s.InTimer[at(g)], s.OutTimer[at(g)], s.DoorAccess[at(g)]), 0, {}, {}});
    // The mask goes out as the form shows it: seven days, a short stored mask padded with days off.
    for (int g = 1; g <= 4; ++g)
        q.append({numbered("EB", g), Cmd::setTimeZoneDays(id, g, s.days(g), s.Holiday[at(g)] == 1), 0, {}, {}});
    *steps = q;
    return true;
}

TransferSequence UploadTimeZoneGroups(int id, TimeZoneGroupSet* t) {
    TransferSequence q;
    for (int g = 1; g <= 4; ++g) {
        int* in = &t->InTimer[at(g)];
        int* out = &t->OutTimer[at(g)];
        int* access = &t->DoorAccess[at(g)];
        q.append({numbered("EA", g), Cmd::queryTimeZoneGroup(id, g), 8,
                  [in, out, access](const QString& r) {
                      return readFields(r, {{6, 1, 0, 9, in}, {7, 1, 0, 9, out}, {8, 1, 0, 1, access}});
                  },
                  {}});
    }
    for (int g = 1; g <= 4; ++g) {
        QString* week = &t->Week[at(g)];
        int* holiday = &t->Holiday[at(g)];
        q.append({numbered("EB", g), Cmd::queryTimeZoneDays(id, g), 13,
                  [week, holiday](const QString& r) {
                      // Characters 6 to 12 are the seven days and character 13 is the holiday
                      // flag: "11111001" from character 6 gives the mask "1111100" and Holiday 0
                      // or 1 from the final digit.
                      const QString mask = r.mid(5, 7);
                      for (QChar c : mask)
                          if (c != QLatin1Char('0') && c != QLatin1Char('1'))
                              return false;
                      // Reading the flag comes before storing the mask, so a bad flag leaves both
                      // fields as they were.
                      if (!readFields(r, {{13, 1, 0, 1, holiday}}))
                          return false;
                      *week = mask;
                      return true;
                  },
                  {}});
    }
    return q;
}

} // namespace ParameterCommands
