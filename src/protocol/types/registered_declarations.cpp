// Every declared type joins the registry here, in one fixed order, from one static initialiser.
// The order of initialisers across translation units is unspecified, so no type registers
// itself from its own file: the registry's order would then change with the link order.
#include <iterator>

#include "protocol/protocol/types/protocol_records.hpp"
#include "protocol/types/declaration_registry.hpp"
#include "protocol/types/device_catalogue.hpp"
#include "protocol/types/ota_package_result_declaration.hpp"
#include "protocol/types/ota_types.hpp"
#include "protocol/types/protocol_param.hpp"
#include "protocol/types/rtu_event_config.hpp"
#include "protocol/types/rtu_ir_program.hpp"
#include "protocol/types/serial_assistant_records.hpp"
#include "protocol/types/transport_records.hpp"

namespace zelvoft::declared {
namespace {

// Builds a table row from the record's declared name and the address of the generator instantiated
// for it. class_entry<OtaParam>() gives the name OtaParam and the address of
// class_declaration<OtaParam>. No text is produced at this point; that takes a call through the
// pointer.
template <typename Record>
constexpr DeclarationEntry class_entry() {
    // Both parts are constant expressions, which lets kEntries be constexpr and therefore complete
    // before any dynamic initialiser runs.
    return {RecordDeclaration<Record>::name, &class_declaration<Record>};
}

// Takes its name from the same RecordDeclaration as class_entry does. Whether a record is declared
// as a class or an interface is thus decided by its row in kEntries and not in the record's
// header.
template <typename Record>
constexpr DeclarationEntry interface_entry() {
    return {RecordDeclaration<Record>::name, &interface_declaration<Record>};
}

// Enums are described by EnumDeclaration instead, so passing an enum to class_entry, or a record
// to this helper, looks up the wrong template.
template <typename Enum>
constexpr DeclarationEntry enum_entry() {
    return {EnumDeclaration<Enum>::name, &enum_declaration<Enum>};
}

// Differs from enum_entry only in the generator it points to. ScriptPort, whose members carry
// labels, is registered this way.
template <typename Enum>
constexpr DeclarationEntry enum_with_table_entry() {
    return {EnumDeclaration<Enum>::name, &enum_with_table_declaration<Enum>};
}

// The row for an enum that is declared by its member names; OtaStatus is the one that uses it.
template <typename Enum>
constexpr DeclarationEntry string_union_entry() {
    return {EnumDeclaration<Enum>::name, &string_union_declaration<Enum>};
}

using brevanta::ansi::AnsiState;
using brevanta::ansi::TextSegment;
using brevanta::transport::BluetoothConnectConfig;
using brevanta::transport::ConnectionStatus;
using brevanta::transport::DataSource;
using brevanta::transport::SerialConfig;
using brevanta::transport::TransportConfig;
using brevanta::transport::TransportData;

// In registration order; the registry lists them the other way round.
constexpr DeclarationEntry kEntries[] = {
    // The protocol's instruction codes and records.
    enum_with_table_entry<Command>(),
    class_entry<CommandData>(),
    class_entry<DeviceState>(),
    class_entry<ErrorInfo>(),
    interface_entry<PendingCommand>(),
    // The parameter model.
    class_entry<ProtocolParam>(),
    class_entry<BaseInfo>(),
    class_entry<Version>(),
    class_entry<DebugParam>(),
    class_entry<Lorawan>(),
    class_entry<Channel>(),
    class_entry<Rx2>(),
    class_entry<Window>(),
    class_entry<Multiast>(),
    class_entry<MulticastTxSchedule>(),
    class_entry<UartConfig>(),
    class_entry<UartCfg>(),
    class_entry<Script>(),
    enum_with_table_entry<ScriptPort>(),
    class_entry<Sensor>(),
    class_entry<SensorData>(),
    class_entry<Bluetooth>(),
    class_entry<DtuHeartbeat>(),
    class_entry<TimeoutConfig>(),
    class_entry<Extend>(),
    class_entry<EventConfig>(),
    class_entry<LinkTest>(),
    class_entry<LorawanLinkTest>(),
    class_entry<ScriptLinkTest>(),
    class_entry<ScriptLinkTestItem>(),
    // The device catalogue.
    enum_with_table_entry<DeviceType>(),
    enum_with_table_entry<LorawanRegion>(),
    // The RTU event configuration.
    enum_entry<RtuNodeType>(),
    enum_entry<RtuInputEvent>(),
    enum_entry<RtuAnalogEvent>(),
    enum_entry<RtuOutputEvent>(),
    interface_entry<RtuEventConfig>(),
    interface_entry<RtuInputConfig>(),
    interface_entry<RtuLinkageRule>(),
    enum_entry<RtuRelayAction>(),
    interface_entry<RtuRelayConfig>(),
    interface_entry<RtuAnalogConfig>(),
    interface_entry<ScriptEventTrigger>(),
    enum_entry<RtuAnalogChangeFlag>(),
    enum_entry<RtuEventSourceIndex>(),
    enum_entry<RtuRelayRestoreMode>(),
    enum_entry<RtuAnalogMonitorMode>(),
    enum_entry<RtuDiscreteChangeFlag>(),
    enum_entry<RtuDiscreteMonitorMode>(),
    // The RTU task program.
    class_entry<RtuIrProgram>(),
    class_entry<RtuIrChain>(),
    class_entry<RtuIrTrigger>(),
    class_entry<RtuIrOp>(),
    class_entry<RtuIrBlob>(),
    class_entry<RtuIrVarDef>(),
    class_entry<RtuIrValueRef>(),
    enum_entry<RtuIrTriggerSourceKind>(),
    enum_entry<RtuIrOpKind>(),
    enum_entry<RtuIrKeyKind>(),
    enum_entry<RtuIrExecMode>(),
    enum_entry<RtuIrLogLevel>(),
    enum_entry<RtuIrSetVarOp>(),
    enum_entry<RtuIrCompareOp>(),
    enum_entry<RtuIrDelayMode>(),
    enum_entry<RtuIrMatchMode>(),
    enum_entry<RtuIrValueType>(),
    enum_entry<RtuIrDataFormat>(),
    enum_entry<RtuIrPayloadMode>(),
    enum_entry<RtuIrRelayAction>(),
    enum_entry<RtuIrTriggerEdge>(),
    enum_entry<RtuIrTriggerKind>(),
    enum_entry<RtuIrValueRefKind>(),
    enum_entry<RtuIrScriptResultMode>(),
    // The firmware upgrade.
    class_entry<ota::OtaV1PackageParseResult>(),
    class_entry<OtaParam>(),
    class_entry<OtaState>(),
    class_entry<OtaProgress>(),
    string_union_entry<OtaStatus>(),
    // The transport records and the serial assistant's vocabulary.
    enum_with_table_entry<DataSource>(),
    class_entry<TransportConfig>(),
    class_entry<TransportData>(),
    class_entry<ConnectionStatus>(),
    class_entry<SerialConfig>(),
    class_entry<BluetoothConnectConfig>(),
    class_entry<TextSegment>(),
    enum_with_table_entry<AnsiColor>(),
    class_entry<AnsiState>(),
    enum_with_table_entry<SerialAction>(),
    class_entry<SerialCfg>(),
    class_entry<SerialSend>(),
    class_entry<SerialPortState>(),
    {"LISTEN_TRANSPORT_STATUS", &listen_transport_status_declaration},
    {"LISTEN_TRANSPORT_NAME", &listen_transport_name_declaration},
};

// One node for each row, sized from the table so that adding a row needs no second edit. The nodes
// have static storage because the list is walked through node pointers long after registration has
// returned. They are defined above registered, and variables of one unit are initialised in the
// order of their definition, so they are ready when it runs.
DeclarationNode nodes[std::size(kEntries)];

// Returns a value only so that the call can initialise a namespace-scope constant. It is meant to
// run once: a second call would hand over nodes that are already in the list.
bool register_every_declaration() {
    for (std::size_t i = 0; i < std::size(kEntries); ++i) {
        // The entry is set before the node is handed over, so the registry does not receive a node
        // without one. The pointer stays valid because kEntries has static storage too.
        nodes[i].entry = &kEntries[i];
        register_declaration(nodes[i]);
    }
    return true;
}

// Its initialiser does the registering, and the value is true from then on. Until that initialiser
// has run, static storage makes it false.
const bool registered = register_every_declaration();

}  // namespace

// Gives the head of the list for a caller to walk. With the order reversed as noted at kEntries,
// the walk starts at LISTEN_TRANSPORT_NAME and ends at Command. A call from another unit's static
// initialiser can come before registration; registered is then still false and the result is null,
// so callers must take null as an empty list. Calls made from main onwards get the full list.
const DeclarationNode* registered_declarations() {
    // Referencing `registered` keeps this unit, and so its initialiser, in every program that
    // asks for the list.
    return registered ? declaration_list_head() : nullptr;
}

}  // namespace zelvoft::declared
