#pragma once
// What the account and push stand-ins send to their services and what they expect back; the
// development service answers the same way. Bodies are UTF-8 JSON; every answer is
// {"code": 0 or an error code, "msg": text, "data": {...}}.
//
// Requests carry the application's signature: the headers appId, timestamp (epoch milliseconds)
// and appKey = upper-case hexadecimal SHA-1 of appId + application key + timestamp, so the key
// itself never travels.
namespace velmora::standins {

inline constexpr const char* kHeaderAppId = "appId";
inline constexpr const char* kHeaderTimestamp = "timestamp";
inline constexpr const char* kHeaderAppKey = "appKey";
inline constexpr const char* kHeaderToken = "token";

// Below the account service's root ("<host>/tkvq-basic-web").
// login:   {"loginName", "password"} -> data: the user information
// refresh: header token              -> data: the user information with a new token
// The user information: {"token", "expiresIn", "loginInfo": {"accountId", "loginName",
// "userName"}}.
inline constexpr const char* kAccountRoot = "/tkvq-basic-web";
inline constexpr const char* kAccountLogin = "/account/login";
inline constexpr const char* kAccountRefresh = "/account/refresh";

// Below the push service's root ("<host>/vlpns").
// fetch:   header token; {"accountType", "accountName", "areaCode", "companies", "after": the
//          last msgId the caller has}
//          -> data: {"messages": [{"msgId", "bizType", "offset", "title", "content", "sendTime",
//             "expireTime", "isDiscard"}]}, offsets counting per business type from 1
// receipt: {"msgId", "receipt", "accountName"} -> no data
inline constexpr const char* kPushRoot = "/vlpns";
inline constexpr const char* kPushFetch = "/fetch";
inline constexpr const char* kPushReceipt = "/receipt";

inline constexpr int kCodeOk = 0;
inline constexpr int kCodeBadRequest = 1000;
inline constexpr int kCodeBadLogin = 1001;
inline constexpr int kCodeUnsigned = 1002;
inline constexpr int kCodeExpired = 1003;
inline constexpr int kCodeNoMessage = 1004;

}  // namespace velmora::standins
