// Every user text of the AI assistant's commands, as the page shows them.
#pragma once

namespace tabulane::ai {

inline constexpr const char* kChatPath = "/chat/completions";

inline constexpr const char* kNoModelText = "请填写模型名称。";
inline constexpr const char* kNoMessagesText = "消息为空。";
inline constexpr const char* kSerializeFailedTemplate = "序列化请求失败：{}";
inline constexpr const char* kBodyNotUtf8Reason = "模型名称或消息不是有效的 UTF-8 文本";
inline constexpr const char* kRequestFailedTemplate = "请求失败：{}";
inline constexpr const char* kReadFailedTemplate = "读取响应失败：{}";
inline constexpr const char* kStreamReadFailedTemplate = "读取响应流失败：{}";
// The reasons of a plain answer or a stream that passed its 10 MiB bound.
inline constexpr const char* kAnswerTooLongReason = "回复超过 10 MiB";
inline constexpr const char* kLineTooLongReason = "数据流中的一行超过 10 MiB";
// An error status whose body says nothing: the status is named instead.
inline constexpr const char* kSilentErrorTemplate = "服务返回 HTTP {}，没有说明原因。";
// A redirect that is not followed (307 or 308 for a POST, one without a
// Location) is no answer: its body is never taken for one.
inline constexpr const char* kRedirectedTemplate =
    "服务返回 HTTP {}，把请求重定向到了别的地址，没有给出回复；请检查 API 基地址是否正确。";
// A key is never sent in the clear to another computer.
inline constexpr const char* kKeyNeedsHttpsText =
    "API Key 不能通过未加密的 http 发送到其他电脑，请使用以 https:// 开头的 API 基地址"
    "（本机服务 127.0.0.1、::1 可以使用 http）。";

inline constexpr const char* kLogWriteFailedText = "无法写入日志";
inline constexpr const char* kDebugWriteFailedTemplate = "写入诊断日志失败：{}";

inline constexpr const char* kSessionIdEmptyText = "会话 id 为空";
inline constexpr const char* kSessionIdInvalidText = "会话 id 含非法字符";
inline constexpr const char* kSessionsDirFailedTemplate = "无法创建会话目录：{}";
inline constexpr const char* kSessionWriteFailedTemplate = "写入会话失败：{}";
inline constexpr const char* kSessionReadFailedTemplate = "读取会话失败：{}";
inline constexpr const char* kSessionDeleteFailedTemplate = "删除会话失败：{}";
inline constexpr const char* kSessionsListFailedTemplate = "读取会话目录失败：{}";
inline constexpr const char* kNotUtf8Text = "文件不是有效的 UTF-8 文本";

// The credential store: why it could not keep the key, then what that
// means for the key.
inline constexpr const char* kNoKeyringText =
    "未找到系统密钥环（Secret Service），API Key 无法长期保存：它只在本次运行中有效，"
    "不会写入任何文件，下次启动后需要重新填写。";
inline constexpr const char* kKeyringFailedTemplate = "无法访问系统密钥环：{}";
inline constexpr const char* kKeyringRefusedTemplate =
    "无法访问系统密钥环：{}。API Key 无法长期保存：它只在本次运行中有效，"
    "不会写入任何文件，下次启动后需要重新填写。";

}  // namespace tabulane::ai
