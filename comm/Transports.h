#pragma once

// The two transports of the engine as plain file descriptors, so that the GUI thread's blocking
// command and the polling worker can share them under the engine's exchange lock.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct termios;

// The RS485 line behind one serial device, driven with termios in raw, non-blocking mode.
class SerialLine {
public:
    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Line settings as "19200,e,8,1" (baud, parity n/e/o/m/s, data bits, stop bits). The device
    // is held exclusively while open (an advisory lock plus the terminal's exclusive mode); a
    // device someone else holds is refused and heldElsewhere() tells so.
    bool open(const QString& device, const QString& settings, QString* error = nullptr);
    // Drops pending bytes, releases the device and closes; with restoreOnClose the device gets
    // back the line settings it had before open().
    void close();
    // The last open() failed because another opener holds the device.
    bool heldElsewhere() const { return m_heldElsewhere; }
    // The device's path with links resolved (the cleaned path when it does not exist), so that
    // two names of one device compare equal.
    static QString resolvedPath(const QString& device);
    void setRestoreOnClose(bool on) { m_restoreOnClose = on; }
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Drops whatever waits in either direction.
    void discard();
    // Writes the whole frame (waits for the driver at most timeoutMs); false on failure.
    bool write(const std::string& bytes, int timeoutMs = 1000);
    // Reads what is waiting without blocking: the byte count, 0 for nothing, -1 on failure.
    long read(uint8_t* buffer, size_t size);

    // The parsed line settings, for tests; false when the text is not understood.
    struct LineSettings {
        int baud = 19200;
        char parity = 'e';
        int dataBits = 8;
        int stopBits = 1;
    };
    static bool parseSettings(const QString& text, LineSettings* out);

private:
    int m_fd = -1;
    bool m_restoreOnClose = false;
    bool m_heldElsewhere = false;
    std::unique_ptr<termios> m_saved;
};

// One controller's TCP connection: a non-blocking client socket. Connecting is started by
// open(); refresh() tells when it has completed or failed.
class TcpConnection {
public:
    enum class State { Closed, Connecting, Connected };

    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    static bool isIPv4(const QString& address);
    // Starts connecting to a numeric IPv4 address; false when no socket could be started.
    bool open(const QString& address, uint16_t port);
    void close();
    State state() const { return m_state; }
    int fd() const { return m_fd; }

    enum class Progress { None, Connected, Failed };
    // Completes a pending connect without blocking.
    Progress refresh();

    // Reads and drops waiting input; false when the peer has closed the connection.
    bool discardInput();
    bool send(const std::string& bytes, int timeoutMs = 1000);
    // Non-blocking read: byte count, 0 for nothing waiting, -1 when the peer closed or failed.
    long read(uint8_t* buffer, size_t size);

private:
    int m_fd = -1;
    State m_state = State::Closed;
    bool m_justConnected = false; // connected at once; refresh() still reports it once
};

// Waits until fd is readable or ms have passed; false on time-out (or a bad descriptor).
bool waitReadable(int fd, int ms);
