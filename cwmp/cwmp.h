// Interface definition of the CWMP 1.2 endpoint, read by soapcpp2 to
// generate the message structures, their readers and writers, cwmp.nsmap
// and the service class cwmpService. Member order is wire order.

//gsoap cwmp service name: cwmp
//gsoap cwmp service style: document
//gsoap cwmp service namespace: urn:dslforum-org:cwmp-1-2
//gsoap cwmp schema namespace: urn:dslforum-org:cwmp-1-2
//gsoap cwmp schema form: unqualified

/******************************************************************************\
 * Built-in schema types
\******************************************************************************/

enum xsd__boolean { false_, true_ };

typedef char *xsd__anySimpleType;
typedef char *xsd__anyURI;

struct SOAP_ENC__base64 {
  unsigned char *__ptr;
  int __size;
};

/******************************************************************************\
 * Simple types
\******************************************************************************/

typedef char *cwmp__CommandKeyType 0 : 32;
typedef char *cwmp__ParameterKeyType 0 : 32;
typedef char *cwmp__ObjectNameType ".*\\." 0 : 256;
typedef char *cwmp__EventCodeType
    "\\d+( \\S+)+|M \\S+|M X_\\S+|X [0-9A-F]{6} .+|X \\S+ .+" 0 : 64;
typedef char *cwmp__DownloadFileType
    "[1-9]\\d*( \\S+)+|X [0-9A-F]{6} .+|X \\S+ .+" 0 : 64;
typedef char *cwmp__TimeWindowModeValueType
    "[1-9]\\d*( \\S+)+|X [0-9A-F]{6} .+|X \\S+ .+" 0 : 64;
typedef char *cwmp__UploadFileType
    "[1-9]\\d*( \\S+)+|[1-9]\\d*( \\S+)+ [1-9]\\d*|X [0-9A-F]{6} .+|X \\S+ .+" 0 : 64;
typedef char *cwmp__TransferFileType
    "[1-9]\\d*( \\S+)+|[1-9]\\d*( \\S+)+ [1-9]\\d*|X [0-9A-F]{6} .+|X \\S+ .+" 0 : 64;
typedef char *cwmp__DeploymentUnitUUID
    "[A-Fa-f0-9]{8}-[A-Fa-f0-9]{4}-[A-Fa-f0-9]{4}-[A-Fa-f0-9]{4}-[A-Fa-f0-9]{12}";
typedef char *cwmp__DeploymentUnitOperationType;

typedef unsigned int cwmp__ACSFaultCodeType 8000 : 8799;
typedef unsigned int cwmp__ACSVendorFaultCodeType 8800 : 8899;
typedef unsigned int cwmp__CPEFaultCodeType 9000 : 9799;
typedef unsigned int cwmp__CPEExtensionFaultCodeType 9032 < : 9799;
typedef unsigned int cwmp__CPEVendorFaultCodeType 9800 : 9899;

/******************************************************************************\
 * Enumerations
\******************************************************************************/

enum cwmp__ParameterAttributeNotificationValueType {
  cwmp__ParameterAttributeNotificationValueType__0 = 0,
  cwmp__ParameterAttributeNotificationValueType__1 = 1,
  cwmp__ParameterAttributeNotificationValueType__2 = 2,
  cwmp__ParameterAttributeNotificationValueType__3 = 3,
  cwmp__ParameterAttributeNotificationValueType__4 = 4,
  cwmp__ParameterAttributeNotificationValueType__5 = 5,
  cwmp__ParameterAttributeNotificationValueType__6 = 6
};

enum cwmp__AccessListValueType {
  cwmp__AccessListValueType__Subscriber = 0
};

enum cwmp__TransferStateType {
  cwmp__TransferStateType__1 = 1,
  cwmp__TransferStateType__2 = 2,
  cwmp__TransferStateType__3 = 3
};

enum cwmp__DeploymentUnitState {
  cwmp__DeploymentUnitState__Installed = 0,
  cwmp__DeploymentUnitState__Uninstalled = 1,
  cwmp__DeploymentUnitState__Failed = 2
};

enum cwmp__DefaultDeploymentUnitOperationType {
  cwmp__DefaultDeploymentUnitOperationType__Install = 0,
  cwmp__DefaultDeploymentUnitOperationType__Update = 1,
  cwmp__DefaultDeploymentUnitOperationType__Uninstall = 2
};

enum cwmp__TransferCompleteCPEFaultCodeType {
  cwmp__TransferCompleteCPEFaultCodeType__9001 = 9001,
  cwmp__TransferCompleteCPEFaultCodeType__9002 = 9002,
  cwmp__TransferCompleteCPEFaultCodeType__9010 = 9010,
  cwmp__TransferCompleteCPEFaultCodeType__9011 = 9011,
  cwmp__TransferCompleteCPEFaultCodeType__9012 = 9012,
  cwmp__TransferCompleteCPEFaultCodeType__9014 = 9014,
  cwmp__TransferCompleteCPEFaultCodeType__9015 = 9015,
  cwmp__TransferCompleteCPEFaultCodeType__9016 = 9016,
  cwmp__TransferCompleteCPEFaultCodeType__9017 = 9017,
  cwmp__TransferCompleteCPEFaultCodeType__9018 = 9018,
  cwmp__TransferCompleteCPEFaultCodeType__9019 = 9019,
  cwmp__TransferCompleteCPEFaultCodeType__9020 = 9020
};

enum cwmp__DeploymentUnitCPEFaultCodeType {
  cwmp__DeploymentUnitCPEFaultCodeType__9001 = 9001,
  cwmp__DeploymentUnitCPEFaultCodeType__9003 = 9003,
  cwmp__DeploymentUnitCPEFaultCodeType__9012 = 9012,
  cwmp__DeploymentUnitCPEFaultCodeType__9013 = 9013,
  cwmp__DeploymentUnitCPEFaultCodeType__9015 = 9015,
  cwmp__DeploymentUnitCPEFaultCodeType__9016 = 9016,
  cwmp__DeploymentUnitCPEFaultCodeType__9017 = 9017,
  cwmp__DeploymentUnitCPEFaultCodeType__9018 = 9018,
  cwmp__DeploymentUnitCPEFaultCodeType__9022 = 9022,
  cwmp__DeploymentUnitCPEFaultCodeType__9023 = 9023,
  cwmp__DeploymentUnitCPEFaultCodeType__9024 = 9024,
  cwmp__DeploymentUnitCPEFaultCodeType__9025 = 9025,
  cwmp__DeploymentUnitCPEFaultCodeType__9026 = 9026,
  cwmp__DeploymentUnitCPEFaultCodeType__9027 = 9027,
  cwmp__DeploymentUnitCPEFaultCodeType__9028 = 9028,
  cwmp__DeploymentUnitCPEFaultCodeType__9029 = 9029,
  cwmp__DeploymentUnitCPEFaultCodeType__9030 = 9030,
  cwmp__DeploymentUnitCPEFaultCodeType__9031 = 9031,
  cwmp__DeploymentUnitCPEFaultCodeType__9032 = 9032
};

enum _cwmp__OptionStruct_State {
  _cwmp__OptionStruct_State__0 = 0,
  _cwmp__OptionStruct_State__1 = 1,
  _cwmp__OptionStruct_State__2 = 2,
  _cwmp__OptionStruct_State__3 = 3
};

enum _cwmp__OptionStruct_Mode {
  _cwmp__OptionStruct_Mode__0 = 0,
  _cwmp__OptionStruct_Mode__1 = 1,
  _cwmp__OptionStruct_Mode__2 = 2
};

enum _cwmp__OptionStruct_IsTransferable {
  _cwmp__OptionStruct_IsTransferable__0 = 0,
  _cwmp__OptionStruct_IsTransferable__1 = 1
};

enum _cwmp__SetParameterValuesResponse_Status {
  _cwmp__SetParameterValuesResponse_Status__0 = 0,
  _cwmp__SetParameterValuesResponse_Status__1 = 1
};

enum _cwmp__AddObjectResponse_Status {
  _cwmp__AddObjectResponse_Status__0 = 0,
  _cwmp__AddObjectResponse_Status__1 = 1
};

enum _cwmp__DeleteObjectResponse_Status {
  _cwmp__DeleteObjectResponse_Status__0 = 0,
  _cwmp__DeleteObjectResponse_Status__1 = 1
};

enum _cwmp__DownloadResponse_Status {
  _cwmp__DownloadResponse_Status__0 = 0,
  _cwmp__DownloadResponse_Status__1 = 1
};

enum _cwmp__UploadResponse_Status {
  _cwmp__UploadResponse_Status__0 = 0,
  _cwmp__UploadResponse_Status__1 = 1
};

/******************************************************************************\
 * Lists (SOAP-encoded arrays)
\******************************************************************************/

struct ParameterValueList {
  struct cwmp__ParameterValueStruct **__ptrParameterValueStruct;
  int __size;
};

struct EventList {
  struct cwmp__EventStruct **__ptrEventStruct;
  int __size;
};

struct ParameterNames {
  char **__ptrstring;
  int __size;
};

struct MethodList {
  char **__ptrstring;
  int __size;
};

struct ParameterInfoList {
  struct cwmp__ParameterInfoStruct **__ptrParameterInfoStruct;
  int __size;
};

struct ParameterAttributeList {
  struct cwmp__ParameterAttributeStruct **__ptrParameterAttributeStruct;
  int __size;
};

struct SetParameterAttributesList {
  struct cwmp__SetParameterAttributesStruct **__ptrSetParameterAttributesStruct;
  int __size;
};

struct AccessList {
  enum cwmp__AccessListValueType *__ptrstring;
  int __size;
};

struct TimeWindowList {
  struct cwmp__TimeWindowStruct **__ptrTimeWindowStruct;
  int __size;
};

struct TransferList {
  struct cwmp__QueuedTransferStruct **__ptrQueuedTransferStruct;
  int __size;
};

struct AllTransferList {
  struct cwmp__AllQueuedTransferStruct **__ptrAllQueuedTransferStruct;
  int __size;
};

struct VoucherList {
  struct SOAP_ENC__base64 *__ptrbase64;
  int __size;
};

struct OptionList {
  struct cwmp__OptionStruct **__ptrOptionStruct;
  int __size;
};

struct FileTypeArg {
  struct cwmp__ArgStruct **__ptrArgStruct;
  int __size;
};

/******************************************************************************\
 * Structures
\******************************************************************************/

struct cwmp__DeviceIdStruct {
  char *Manufacturer 1;
  char *OUI 1;
  char *ProductClass 1;
  char *SerialNumber 1;
};

struct cwmp__EventStruct {
  cwmp__EventCodeType EventCode 1;
  cwmp__CommandKeyType CommandKey 1;
};

struct cwmp__ParameterValueStruct {
  char *Name 1;
  xsd__anySimpleType Value 1;
};

struct cwmp__ParameterInfoStruct {
  char *Name 1;
  enum xsd__boolean Writable 1;
};

struct cwmp__ParameterAttributeStruct {
  char *Name 1;
  enum cwmp__ParameterAttributeNotificationValueType Notification 1;
  struct AccessList *AccessList 1;
};

struct cwmp__SetParameterAttributesStruct {
  char *Name 1;
  enum xsd__boolean NotificationChange 1;
  enum cwmp__ParameterAttributeNotificationValueType Notification 1;
  enum xsd__boolean AccessListChange 1;
  struct AccessList *AccessList 1;
};

struct cwmp__TransferCompleteFaultStruct {
  char *FaultCode 1;
  char *FaultString 1;
};

struct cwmp__DeploymentUnitFaultStruct {
  char *FaultCode 1;
  char *FaultString 0;
};

struct cwmp__TimeWindowStruct {
  unsigned int WindowStart 1;
  unsigned int WindowEnd 1;
  cwmp__TimeWindowModeValueType WindowMode 1;
  char *UserMessage 1;
  int MaxRetries 1;
};

struct cwmp__QueuedTransferStruct {
  cwmp__CommandKeyType CommandKey 1;
  enum cwmp__TransferStateType State 1;
};

struct cwmp__AllQueuedTransferStruct {
  cwmp__CommandKeyType CommandKey 1;
  enum cwmp__TransferStateType State 1;
  enum xsd__boolean IsDownload 1;
  cwmp__TransferFileType FileType 1;
  unsigned int FileSize 1;
  char *TargetFileName 1;
};

struct cwmp__OperationStruct {
};

struct cwmp__InstallOpStruct {
  xsd__anyURI URL 1;
  cwmp__DeploymentUnitUUID UUID 0;
  char **Username 0;
  char **Password 0;
  char **ExecutionEnvRef 0;
};

struct cwmp__UpdateOpStruct {
  cwmp__DeploymentUnitUUID UUID 0;
  char **Version 0;
  xsd__anyURI *URL 0;
  char **Username 0;
  char **Password 0;
};

struct cwmp__UninstallOpStruct {
  cwmp__DeploymentUnitUUID UUID 1;
  char **Version 0;
  char **ExecutionEnvRef 0;
};

struct cwmp__OpResultStruct {
  cwmp__DeploymentUnitUUID UUID 1;
  char *DeploymentUnitRef 1;
  char *Version 1;
  enum cwmp__DeploymentUnitState CurrentState 1;
  enum xsd__boolean Resolved 1;
  char *ExecutionUnitRefList 1;
  time_t StartTime 1;
  time_t CompleteTime 1;
  struct cwmp__DeploymentUnitFaultStruct *Fault 1;
};

struct cwmp__AutonOpResultStruct {
  cwmp__DeploymentUnitUUID UUID 1;
  char *DeploymentUnitRef 1;
  char *Version 1;
  enum cwmp__DeploymentUnitState CurrentState 1;
  enum xsd__boolean Resolved 1;
  char *ExecutionUnitRefList 1;
  time_t StartTime 1;
  time_t CompleteTime 1;
  struct cwmp__DeploymentUnitFaultStruct *Fault 1;
  cwmp__DeploymentUnitOperationType OperationPerformed 1;
};

struct cwmp__OptionStruct {
  char *OptionName 1;
  unsigned int VoucherSN 1;
  enum _cwmp__OptionStruct_State State 1;
  enum _cwmp__OptionStruct_Mode Mode 1;
  time_t StartDate 1;
  time_t *ExpirationDate 0;
  enum _cwmp__OptionStruct_IsTransferable IsTransferable 1;
};

struct cwmp__ArgStruct {
  char *Name 1;
  char *Value 1;
};

/******************************************************************************\
 * SOAP header elements
\******************************************************************************/

struct _cwmp__ID {
  char *__item;
  @char *SOAP_ENV__mustUnderstand 1 == "1";
};

struct _cwmp__HoldRequests {
  enum xsd__boolean __item;
  @char *SOAP_ENV__mustUnderstand 1 == "1";
};

struct _cwmp__SessionTimeout {
  unsigned int __item;
  @char *SOAP_ENV__mustUnderstand 0 == "0";
};

struct _cwmp__UseCWMPVersion {
  char *__item;
  @char *SOAP_ENV__mustUnderstand 1;
};

struct _cwmp__SupportedCWMPVersions {
  char *__item;
  @char *SOAP_ENV__mustUnderstand 0;
};

struct SOAP_ENV__Header {
  struct _cwmp__SupportedCWMPVersions *cwmp__SupportedCWMPVersions 0;
  struct _cwmp__UseCWMPVersion *cwmp__UseCWMPVersion 0;
  struct _cwmp__SessionTimeout *cwmp__SessionTimeout 0;
  struct _cwmp__ID *cwmp__ID 0;
  struct _cwmp__HoldRequests *cwmp__HoldRequests 0;
};

/******************************************************************************\
 * SOAP fault and the CWMP fault detail
\******************************************************************************/

struct _cwmp__Fault_SetParameterValuesFault {
  char *ParameterName 1;
  char *FaultCode 1;
  char *FaultString 0;
};

struct _cwmp__Fault {
  char *FaultCode 1;
  char *FaultString 0;
  int __sizeSetParameterValuesFault 0;
  struct _cwmp__Fault_SetParameterValuesFault *SetParameterValuesFault;
};

struct SOAP_ENV__Code {
  _QName SOAP_ENV__Value 0;
  struct SOAP_ENV__Code *SOAP_ENV__Subcode 0;
};

struct SOAP_ENV__Reason {
  char *SOAP_ENV__Text 0;
};

struct SOAP_ENV__Detail {
  struct _cwmp__Fault *cwmp__Fault 0;
  _XML __any;
};

struct SOAP_ENV__Fault {
  _QName faultcode 0;
  char *faultstring 0;
  char *faultactor 0;
  struct SOAP_ENV__Detail *detail 0;
  struct SOAP_ENV__Code *SOAP_ENV__Code 0;
  struct SOAP_ENV__Reason *SOAP_ENV__Reason 0;
  char *SOAP_ENV__Node 0;
  char *SOAP_ENV__Role 0;
  struct SOAP_ENV__Detail *SOAP_ENV__Detail 0;
};

/******************************************************************************\
 * Request and response elements of the service
\******************************************************************************/

struct _cwmp__GetParameterNames {
  char *ParameterPath 1;
  enum xsd__boolean NextLevel 1;
};

struct _cwmp__GetParameterNamesResponse {
  struct ParameterInfoList *ParameterList 1;
};

struct _cwmp__GetParameterValues {
  struct ParameterNames *ParameterNames 1;
};

struct _cwmp__GetParameterValuesResponse {
  struct ParameterValueList *ParameterList 1;
};

struct _cwmp__SetParameterValues {
  struct ParameterValueList *ParameterList 1;
  cwmp__ParameterKeyType ParameterKey 1;
};

struct _cwmp__SetParameterValuesResponse {
  enum _cwmp__SetParameterValuesResponse_Status Status 1;
};

struct _cwmp__GetParameterAttributes {
  struct ParameterNames *ParameterNames 1;
};

struct _cwmp__GetParameterAttributesResponse {
  struct ParameterAttributeList *ParameterList 1;
};

struct _cwmp__SetParameterAttributes {
  struct SetParameterAttributesList *ParameterList 1;
};

struct _cwmp__SetParameterAttributesResponse {
};

struct _cwmp__Download {
  cwmp__CommandKeyType CommandKey 1;
  cwmp__DownloadFileType FileType 1;
  char *URL 1;
  char *Username 1;
  char *Password 1;
  unsigned int FileSize 1;
  char *TargetFileName 1;
  unsigned int DelaySeconds 1;
  char *SuccessURL 1;
  char *FailureURL 1;
};

struct _cwmp__DownloadResponse {
  enum _cwmp__DownloadResponse_Status Status 1;
  time_t StartTime 1;
  time_t CompleteTime 1;
};

struct _cwmp__Upload {
  cwmp__CommandKeyType CommandKey 1;
  cwmp__UploadFileType FileType 1;
  char *URL 1;
  char *Username 1;
  char *Password 1;
  unsigned int DelaySeconds 1;
};

struct _cwmp__UploadResponse {
  enum _cwmp__UploadResponse_Status Status 1;
  time_t StartTime 1;
  time_t CompleteTime 1;
};

struct _cwmp__AddObject {
  cwmp__ObjectNameType ObjectName 1;
  cwmp__ParameterKeyType ParameterKey 1;
};

struct _cwmp__AddObjectResponse {
  unsigned int InstanceNumber 1;
  enum _cwmp__AddObjectResponse_Status Status 1;
};

struct _cwmp__DeleteObject {
  cwmp__ObjectNameType ObjectName 1;
  cwmp__ParameterKeyType ParameterKey 1;
};

struct _cwmp__DeleteObjectResponse {
  enum _cwmp__DeleteObjectResponse_Status Status 1;
};

struct _cwmp__GetRPCMethods {
};

struct _cwmp__GetRPCMethodsResponse {
  struct MethodList *MethodList 1;
};

struct _cwmp__Inform {
  struct cwmp__DeviceIdStruct *DeviceId 1;
  struct EventList *Event 1;
  unsigned int MaxEnvelopes 1;
  time_t CurrentTime 1;
  unsigned int RetryCount 1;
  struct ParameterValueList *ParameterList 1;
};

struct _cwmp__InformResponse {
  unsigned int MaxEnvelopes 1;
};

/******************************************************************************\
 * The rest of the CWMP 1.2 schema: declared, used by no operation
\******************************************************************************/

struct _cwmp__Reboot {
  cwmp__CommandKeyType CommandKey 1;
};
struct _cwmp__RebootResponse {
};

struct _cwmp__GetQueuedTransfers {
};
struct _cwmp__GetQueuedTransfersResponse {
  struct TransferList *TransferList 1;
};

struct _cwmp__ScheduleInform {
  unsigned int DelaySeconds 1;
  cwmp__CommandKeyType CommandKey 1;
};
struct _cwmp__ScheduleInformResponse {
};

struct _cwmp__SetVouchers {
  struct VoucherList *VoucherList 1;
};
struct _cwmp__SetVouchersResponse {
};

struct _cwmp__GetOptions {
  char *OptionName 1;
};
struct _cwmp__GetOptionsResponse {
  struct OptionList *OptionList 1;
};

struct _cwmp__FactoryReset {
};
struct _cwmp__FactoryResetResponse {
};

struct _cwmp__GetAllQueuedTransfers {
};
struct _cwmp__GetAllQueuedTransfersResponse {
  struct AllTransferList *TransferList 1;
};

struct _cwmp__ScheduleDownload {
  cwmp__CommandKeyType CommandKey 1;
  cwmp__DownloadFileType FileType 1;
  char *URL 1;
  char *Username 1;
  char *Password 1;
  unsigned int FileSize 1;
  char *TargetFileName 1;
  struct TimeWindowList *TimeWindowList 1;
};
struct _cwmp__ScheduleDownloadResponse {
};

struct _cwmp__CancelTransfer {
  cwmp__CommandKeyType CommandKey 1;
};
struct _cwmp__CancelTransferResponse {
};

struct _cwmp__ChangeDUState {
  int __sizeOperations 1;
  struct cwmp__OperationStruct *Operations;
  cwmp__CommandKeyType CommandKey 0;
};
struct _cwmp__ChangeDUStateResponse {
};

struct _cwmp__TransferComplete {
  cwmp__CommandKeyType CommandKey 1;
  struct cwmp__TransferCompleteFaultStruct *FaultStruct 1;
  time_t StartTime 1;
  time_t CompleteTime 1;
};
struct _cwmp__TransferCompleteResponse {
};

struct _cwmp__AutonomousTransferComplete {
  char *AnnounceURL 1;
  char *TransferURL 1;
  enum xsd__boolean IsDownload 1;
  cwmp__TransferFileType FileType 1;
  unsigned int FileSize 1;
  char *TargetFileName 1;
  struct cwmp__TransferCompleteFaultStruct *FaultStruct 1;
  time_t StartTime 1;
  time_t CompleteTime 1;
};
struct _cwmp__AutonomousTransferCompleteResponse {
};

struct _cwmp__Kicked {
  char *Command 1;
  char *Referer 1;
  char *Arg 1;
  char *Next 1;
};
struct _cwmp__KickedResponse {
  char *NextURL 1;
};

struct _cwmp__RequestDownload {
  cwmp__DownloadFileType FileType 1;
  struct FileTypeArg *FileTypeArg 1;
};
struct _cwmp__RequestDownloadResponse {
};

struct _cwmp__DUStateChangeComplete {
  int __sizeResults 1;
  struct cwmp__OpResultStruct *Results;
  cwmp__CommandKeyType CommandKey 0;
};
struct _cwmp__DUStateChangeCompleteResponse {
};

struct _cwmp__AutonomousDUStateChangeComplete {
  int __sizeResults 1;
  struct cwmp__AutonOpResultStruct *Results;
};
struct _cwmp__AutonomousDUStateChangeCompleteResponse {
};

/******************************************************************************\
 * The service: its operations, in dispatch order
\******************************************************************************/

//gsoap cwmp service method-style: GetParameterNames document
//gsoap cwmp service method-encoding: GetParameterNames encoded
int __cwmp__GetParameterNames(
    struct _cwmp__GetParameterNames *cwmp__GetParameterNames,
    struct _cwmp__GetParameterNamesResponse *cwmp__GetParameterNamesResponse);

//gsoap cwmp service method-style: GetParameterValues document
//gsoap cwmp service method-encoding: GetParameterValues encoded
int __cwmp__GetParameterValues(
    struct _cwmp__GetParameterValues *cwmp__GetParameterValues,
    struct _cwmp__GetParameterValuesResponse *cwmp__GetParameterValuesResponse);

// One-way: the client's answer to a GetParameterValues; nothing is sent back.
//gsoap cwmp service method-style: GetParameterValuesResponse document
//gsoap cwmp service method-encoding: GetParameterValuesResponse encoded
int __cwmp__GetParameterValuesResponse(
    struct _cwmp__GetParameterValuesResponse *cwmp__GetParameterValuesResponse,
    void);

//gsoap cwmp service method-style: SetParameterValues document
//gsoap cwmp service method-encoding: SetParameterValues encoded
int __cwmp__SetParameterValues(
    struct _cwmp__SetParameterValues *cwmp__SetParameterValues,
    struct _cwmp__SetParameterValuesResponse *cwmp__SetParameterValuesResponse);

//gsoap cwmp service method-style: GetParameterAttributes document
//gsoap cwmp service method-encoding: GetParameterAttributes encoded
int __cwmp__GetParameterAttributes(
    struct _cwmp__GetParameterAttributes *cwmp__GetParameterAttributes,
    struct _cwmp__GetParameterAttributesResponse *cwmp__GetParameterAttributesResponse);

//gsoap cwmp service method-style: SetParameterAttributes document
//gsoap cwmp service method-encoding: SetParameterAttributes encoded
int __cwmp__SetParameterAttributes(
    struct _cwmp__SetParameterAttributes *cwmp__SetParameterAttributes,
    struct _cwmp__SetParameterAttributesResponse *cwmp__SetParameterAttributesResponse);

//gsoap cwmp service method-style: Download document
//gsoap cwmp service method-encoding: Download encoded
int __cwmp__Download(
    struct _cwmp__Download *cwmp__Download,
    struct _cwmp__DownloadResponse *cwmp__DownloadResponse);

//gsoap cwmp service method-style: Upload document
//gsoap cwmp service method-encoding: Upload encoded
int __cwmp__Upload(
    struct _cwmp__Upload *cwmp__Upload,
    struct _cwmp__UploadResponse *cwmp__UploadResponse);

//gsoap cwmp service method-style: AddObject document
//gsoap cwmp service method-encoding: AddObject encoded
int __cwmp__AddObject(
    struct _cwmp__AddObject *cwmp__AddObject,
    struct _cwmp__AddObjectResponse *cwmp__AddObjectResponse);

//gsoap cwmp service method-style: DeleteObject document
//gsoap cwmp service method-encoding: DeleteObject encoded
int __cwmp__DeleteObject(
    struct _cwmp__DeleteObject *cwmp__DeleteObject,
    struct _cwmp__DeleteObjectResponse *cwmp__DeleteObjectResponse);

//gsoap cwmp service method-style: GetRPCMethods document
//gsoap cwmp service method-encoding: GetRPCMethods encoded
int __cwmp__GetRPCMethods(
    struct _cwmp__GetRPCMethods *cwmp__GetRPCMethods,
    struct _cwmp__GetRPCMethodsResponse *cwmp__GetRPCMethodsResponse);

//gsoap cwmp service method-style: Inform document
//gsoap cwmp service method-encoding: Inform encoded
int __cwmp__Inform(
    struct _cwmp__Inform *cwmp__Inform,
    struct _cwmp__InformResponse *cwmp__InformResponse);
