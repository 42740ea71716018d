#pragma once

// A controller simulator for the communication tests: it speaks the controller protocol over
// TCP on 127.0.0.1 (one listener per controller) and over a pseudo-terminal pair (a multi-drop
// line: only the addressed controller answers; "000" is applied by all and never answered).
// It runs on its own thread so that blocking sends of the engine can be answered.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

class ControllerSim {
public:
    enum class Fault {
        None,
        BadCrc,         // a wrong CRC digit
        ShortText,      // four text characters only
        NoEot,          // the EOT is missing
        CrBeforeEot,    // a CR inside the text
        NoiseBeforeEtx, // bytes before the ETX
        OverLong,       // 1100 bytes without an EOT
        ByteByByte,     // each byte on its own, 1 ms apart
        Late,           // the reply comes lateMs after the request
        Silent,         // no reply
        Drop,           // the TCP connection is closed on the next request
        Cut,            // the reply stops half-way
        BadData,        // a good frame whose last data character is a letter
        ShortData,      // a good frame whose text lacks its last character
        Deaf,           // the request is missed: not applied, not answered
    };

    // Misbehaviour at random, from a fixed seed: each reply is late, lost, garbled or cut, or the
    // connection is dropped, with these chances; an acknowledgement may be lost on its way in
    // (the event stays) or its reply lost on the way out (the event is gone). Replies stay in
    // order on a connection, as a controller answers one request after the other.
    struct RandomFaults {
        unsigned seed = 1;
        double late = 0, lost = 0, garbled = 0, cut = 0, drop = 0;
        double badData = 0, shortData = 0; // good frames with a letter in the data, or one character short
        double lostAck = 0, lostAckReply = 0;
        int lateMinMs = 700, lateMaxMs = 2500;
    };

    ControllerSim();
    ~ControllerSim();

    // A controller on its own TCP listener; returns the port.
    int addTcpController(int id);
    // A controller on the shared serial line (the pseudo-terminal).
    void addLineController(int id);
    // Opens the pseudo-terminal pair; returns the path of the engine's end.
    std::string openLine();
    // Stops listening for this controller: new connections are refused. Closes the current one.
    void refuse(int id);

    void setFault(int id, Fault fault, int count = -1, int lateMs = 0); // count -1: for ever
    // Only replies to these commands (the letters, or more of the text after the address: "GA30");
    // count -1: for ever.
    void setFaultFor(int id, const std::string& letters, Fault fault, int lateMs = 0, int count = -1);
    void setRandomFaults(int id, const RandomFaults& faults);
    void clearRandomFaults(int id);
    void setClock(int id, const std::string& yyyymmddhhnnss);
    void setDoor(int id, char state);
    void pushEvent(int id, const std::string& record20);
    // A fixed reply text for a command text (e.g. "001AV" -> "001AV3.2").
    void setReply(int id, const std::string& command, const std::string& replyText);
    // The controller's own settings: a set command (DB, DC, DE, DG, BA, BB, BC, BD, BE, CH, CK,
    // EA, EB, the shared CA to CF, and GA with its two-digit holiday number: "GA03" -> "0501") is
    // kept and its query answered with the kept data, without the number of the query.
    // The firmware version answers AV ("V3.2": major at character 7, minor at 9).
    void setFirmware(int id, const std::string& version);
    // The data of a setting as its query answers it ("DB1" -> "10"); empty when none.
    std::string setting(int id, const std::string& key) const;
    void setSetting(int id, const std::string& key, const std::string& data);


    // The controller's card table: slot -> the 16 characters after "HA" of the last write (card
    // ID, group, PIN, valid flag); read commands ("%03dHA%04d") answer from it, HC and HD clear it.
    void setCard(int id, int slot, const std::string& record16);
    std::string card(int id, int slot) const; // empty when the slot holds no card
    int cardCount(int id) const;

    int polls(int id) const;
    // Bytes on the serial line that were not part of a well-formed request frame (another
    // program writing into the line).
    int lineStrayBytes() const;
    int acks(int id) const;
    int eventsLeft(int id) const;
    std::vector<std::string> received(int id) const; // command texts, in arrival order
    // Requests with these command letters ("AA") that all controllers received, broadcasts included.
    int receivedCount(const std::string& letters) const;
    // Every request to a controller, of all controllers in the order they arrived, with the
    // simulator's steady clock (ms) at its arrival: for gaps and orders across controllers that
    // the test thread's own sampling would blur on a loaded machine.
    struct Arrival {
        long long atMs;
        int id;
        std::string text;
    };
    std::vector<Arrival> arrivals() const;
    // Arrival times read from this clock instead (a test's engine clock, for gaps as the engine's
    // time rules count them); called on the simulator's thread.
    void setArrivalClock(std::function<long long()> clock);
    int connections(int id) const;
    // Whether the controller's TCP connection is open. The simulator sees a connection closed
    // only after it has read (and counted) everything sent on it before.
    bool connected(int id) const;
    // The event records taken off the controller by acknowledgements, in order.
    std::vector<std::string> acknowledged(int id) const;

private:
    struct Controller {
        int id = 0;
        bool tcp = false;
        int listenFd = -1;
        int connFd = -1;
        int port = 0;
        std::string in;
        std::string clock = "20200929140500";
        char door = '0';
        std::deque<std::string> events;
        Fault fault = Fault::None;
        int faultCount = -1;
        int lateMs = 0;
        std::string faultLetters;
        std::map<std::string, std::string> replies;
        std::map<std::string, std::string> settings;
        std::string firmware = "V3.2";
        std::map<int, std::string> cards;
        int polls = 0;
        int acks = 0;
        int connections = 0;
        std::vector<std::string> received;
        std::vector<std::string> acknowledged;
        bool randomOn = false;
        RandomFaults random;
        std::mt19937 rng;
    };
    struct Pending {
        long long due;
        int fd;
        std::string bytes;
    };

    void run();
    void handleBytes(std::string& in, int fd, bool line);
    void handleRequest(const std::string& text, int fd, bool line);
    void answer(Controller& c, const std::string& text, int fd);
    // The reply of a setting command or query; false when the text is none.
    static bool settingReply(Controller& c, const std::string& text, std::string* reply);
    // Applies a card command to the card table; the reply text it gets (empty: not a card command).
    static std::string applyCardCommand(Controller& c, const std::string& text);
    void closeConnection(Controller& c);
    void schedule(int fd, long long due, const std::string& bytes);
    Controller* find(int id);
    const Controller* find(int id) const;

    mutable std::mutex m_lock;
    std::map<int, Controller> m_controllers;
    std::vector<Arrival> m_arrivals;
    std::function<long long()> m_arrivalClock;
    int m_master = -1;
    int m_slave = -1;
    std::string m_lineIn;
    int m_lineStray = 0;
    std::vector<Pending> m_pending;
    std::atomic<bool> m_stop{false};
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};
