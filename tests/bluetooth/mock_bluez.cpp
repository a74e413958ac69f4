/*
 * Two child processes stand in for the system's BlueZ: a private dbus-daemon and the dbusmock
 * template running on it. The constructor starts the bus, publishes its address in the environment
 * and only then starts the mock and opens the control connection, as both find the bus through
 * that variable. From there on the methods are remote calls that add objects with Python snippets
 * as their behaviour, change properties, or read back recorded calls. add_adapter has to come
 * before add_device and another_client_discovers, which both rely on hci0.
 */
#include "bluetooth/mock_bluez.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace zelvoft::test {
namespace {

using Props = std::map<std::string, sdbus::Variant>;
using Method = sdbus::Struct<std::string, std::string, std::string, std::string>;

// The control interface that dbusmock puts on its objects; org.bluez.Mock, used further down,
// belongs to the BlueZ template.
const char* kMockInterface = "org.freedesktop.DBus.Mock";

// Starts a program found through PATH and returns its pid, which the caller has to pass to stop.
// The argv pointers refer to the strings in arguments, which is taken by value because
// posix_spawnp wants them non-const.
pid_t spawn(std::vector<std::string> arguments, int stdout_fd) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor leaves the child with this process's standard output.
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    pid_t pid = -1;
    // posix_spawnp returns an error number and does not set errno. Passing environ hands the bus
    // address on to the mock once it has been set.
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Thrown only after the file actions are destroyed, so they are not leaked.
    if (failed) throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

void stop(pid_t pid) {
    // A pid of -1 means the child was never started. The guard is vital, as kill with -1 would
    // signal every process this user may signal. The wait afterwards reaps the child and blocks
    // until it has exited.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The bus's address, printed on its first line.
std::string read_line(int fd) {
    // End of file ends the loop as a newline does, so a daemon that dies before printing gives an
    // empty string, which the constructor turns into an exception.
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

}  // namespace

MockBluez::MockBluez() {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    // With --nofork the pid stays that of the daemon itself, so stop reaches it, and
    // --print-address=1 writes to the descriptor that spawn has tied to the pipe. The parent's
    // write end is closed next; while it stayed open, read_line could never see end of file.
    bus_pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, pipe_fds[1]);
    ::close(pipe_fds[1]);
    const auto address = read_line(pipe_fds[0]);
    ::close(pipe_fds[0]);
    if (address.empty()) throw std::runtime_error("the private bus printed no address");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    // The mock narrates every call on its standard output; the tests do not need that.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    mock_pid_ = spawn({"/usr/bin/python3", "-m", "dbusmock", "--template", "bluez5"}, quiet);
    ::close(quiet);
    control_ = sdbus::createSystemBusConnection();
    auto bus = sdbus::createProxy(*control_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The mock is ready once it owns org.bluez, so the bus is asked for that name every 50 ms. The
    // deadline is looked at only after a failed try, which makes at least one try certain.
    for (bool up = false; !up;) {
        bus->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(std::string("org.bluez")).storeResultsTo(up);
        if (up) break;
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the BlueZ mock did not come up");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

MockBluez::~MockBluez() {
    // Proxies work over the control connection, so they go before it. The mock is then stopped
    // while its bus still runs, and the bus last.
    proxies_.clear();
    control_.reset();
    stop(mock_pid_);
    stop(bus_pid_);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// Makes a new proxy on every call and keeps it until destruction. The reference stays valid when
// the vector grows, because only the owning pointers move.
sdbus::IProxy& MockBluez::mock(const std::string& path) {
    proxies_.push_back(sdbus::createProxy(*control_, "org.bluez", path));
    return *proxies_.back();
}

void MockBluez::add_adapter() {
    std::string path;
    mock("/").callMethod("AddAdapter").onInterface("org.bluez.Mock").withArguments(std::string("hci0"), std::string("zelvoft-test")).storeResultsTo(path);
    // One discovery per client, as BlueZ keeps them: this process's, and another program's
    // (see another_client_discovers); the adapter discovers while either runs.
    struct MockMethod {
        const char* interface;
        const char* name;
        const char* code;
    };
    // The snippets run with self as the mocked adapter and keep two flags, ours and others. If
    // both are set, our stop clears ours but leaves Discovering true; a second stop then finds
    // ours false and raises the error. getattr supplies False for a flag that no start has set
    // yet.
    const MockMethod discovery[] = {
        {"org.bluez.Adapter1", "StartDiscovery",
         "self.ours = True\n"
         "self.UpdateProperties('org.bluez.Adapter1', {'Discovering': dbus.Boolean(True, variant_level=1)})\n"},
        {"org.bluez.Adapter1", "StopDiscovery",
         "if not getattr(self, 'ours', False):\n"
         "    raise dbus.exceptions.DBusException('No discovery started', name='org.bluez.Error.Failed')\n"
         "self.ours = False\n"
         "self.UpdateProperties('org.bluez.Adapter1',\n"
         "    {'Discovering': dbus.Boolean(getattr(self, 'others', False), variant_level=1)})\n"},
        {"org.bluez.Mock", "StartOtherDiscovery",
         "self.others = True\n"
         "self.UpdateProperties('org.bluez.Adapter1', {'Discovering': dbus.Boolean(True, variant_level=1)})\n"},
    };
    for (const auto& method : discovery) {
        // The two empty strings are the input and output signatures: these methods take and return
        // nothing.
        mock(path).callMethod("AddMethod").onInterface(kMockInterface).withArguments(
            std::string(method.interface), std::string(method.name), std::string(""), std::string(""),
            std::string(method.code));
    }
}

void MockBluez::another_client_discovers() {
    // The method exists only after add_adapter has registered it. With no results to store,
    // sdbus-c++ sends the call when the temporary invoker is destroyed at the end of the
    // statement.
    mock("/org/bluez/hci0").callMethod("StartOtherDiscovery").onInterface("org.bluez.Mock");
}

std::string MockBluez::add_device(const std::string& address, const std::string& name) {
    std::string path;
    mock("/").callMethod("AddDevice").onInterface("org.bluez.Mock").withArguments(std::string("hci0"), address, name).storeResultsTo(path);
    auto& device = mock(path);
    // The second strings are Python literals pasted into the code below. Connect thus sets
    // Connected and ServicesResolved to True in a single property change, and Disconnect sets both
    // to False.
    const std::pair<const char*, const char*> states[] = {{"Connect", "True"}, {"Disconnect", "False"}};
    for (const auto& [method, state] : states) {
        device.callMethod("AddMethod").onInterface(kMockInterface).withArguments(
            std::string("org.bluez.Device1"), std::string(method), std::string(""), std::string(""),
            std::string("self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(") + state +
                ", variant_level=1), 'ServicesResolved': dbus.Boolean(" + state + ", variant_level=1)})");
    }
    // Has to agree with tx_path and rx_path, which place both characteristics under service0010.
    const auto service = path + "/service0010";
    mock("/").callMethod("AddObject").onInterface(kMockInterface).withArguments(
        service, std::string("org.bluez.GattService1"),
        Props{{"UUID", sdbus::Variant(std::string("0000ffe0-0000-1000-8000-00805f9b34fb"))},
              {"Device", sdbus::Variant(sdbus::ObjectPath(path))},
              {"Primary", sdbus::Variant(true)}},
        std::vector<Method>{});
    // Each entry is name, input signature, output signature and Python code, where the code
    // answers by setting ret. Empty code only lets the call be recorded, so StartNotify leaves
    // Notifying as it was.
    const std::vector<Method> characteristic_methods = {
        // BlueZ publishes the value it read before it answers.
        Method{"ReadValue", "a{sv}", "ay",
               "ret = self.props['org.bluez.GattCharacteristic1']['Value']\n"
               "self.UpdateProperties('org.bluez.GattCharacteristic1',\n"
               "    {'Value': dbus.Array(ret, signature='y', variant_level=1)})\n"},
        Method{"WriteValue", "aya{sv}", "", ""},
        Method{"StartNotify", "", "", ""},
        Method{"StopNotify", "", "", ""},
    };
    const std::pair<std::string, std::pair<const char*, std::vector<std::string>>> characteristics[] = {
        {tx_path(path), {"0000ffe1-0000-1000-8000-00805f9b34fb", {"write", "write-without-response"}}},
        {rx_path(path), {"0000ffe2-0000-1000-8000-00805f9b34fb", {"read", "notify"}}},
    };
    for (const auto& [characteristic, described] : characteristics) {
        // Value is there from the start, though empty, because the ReadValue code looks it up and
        // would raise a KeyError without it.
        mock("/").callMethod("AddObject").onInterface(kMockInterface).withArguments(
            characteristic, std::string("org.bluez.GattCharacteristic1"),
            Props{{"UUID", sdbus::Variant(std::string(described.first))},
                  {"Service", sdbus::Variant(sdbus::ObjectPath(service))},
                  {"Flags", sdbus::Variant(described.second)},
                  {"Value", sdbus::Variant(std::vector<std::uint8_t>{})},
                  {"Notifying", sdbus::Variant(false)}},
            characteristic_methods);
    }
    return path;
}

void MockBluez::notify(const std::string& device_path, const std::vector<std::uint8_t>& value) {
    change_value(rx_path(device_path), value);
}

// Changes the property directly, so it takes effect whether or not a client has called
// StartNotify.
void MockBluez::change_value(const std::string& characteristic_path, const std::vector<std::uint8_t>& value) {
    mock(characteristic_path).callMethod("UpdateProperties").onInterface(kMockInterface).withArguments(
        std::string("org.bluez.GattCharacteristic1"), Props{{"Value", sdbus::Variant(value)}});
}

std::vector<std::vector<std::uint8_t>> MockBluez::written(const std::string& object_path, const std::string& method) {
    std::vector<sdbus::Struct<std::uint64_t, std::vector<sdbus::Variant>>> recorded;
    mock(object_path).callMethod("GetMethodCalls").onInterface(kMockInterface).withArguments(method).storeResultsTo(recorded);
    std::vector<std::vector<std::uint8_t>> values;
    for (const auto& call : recorded) {
        const auto& arguments = std::get<1>(call);
        // Calls without arguments are skipped, so the result can be shorter than what calls
        // counts. The first argument has to be a byte array, as in WriteValue; get throws for
        // another type, such as the options of ReadValue.
        if (!arguments.empty()) values.push_back(arguments.front().get<std::vector<std::uint8_t>>());
    }
    return values;
}

std::size_t MockBluez::calls(const std::string& object_path, const std::string& method) {
    std::vector<sdbus::Struct<std::uint64_t, std::vector<sdbus::Variant>>> recorded;
    mock(object_path).callMethod("GetMethodCalls").onInterface(kMockInterface).withArguments(method).storeResultsTo(recorded);
    // Counts calls with and without arguments, which suits methods such as StartNotify.
    return recorded.size();
}

}  // namespace zelvoft::test
