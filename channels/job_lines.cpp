#include "channels/job_lines.h"

std::string NotConnectedLine() {
    return "串口没有链接....";
}

std::string ChannelCheckFailedLine(int channelNumber, const std::string& reason) {
    return "(短线)通道 " + std::to_string(channelNumber) + " 失败:" + reason;
}

std::string ChannelStartFailedLine(int channelNumber, const std::string& reason) {
    return "启动通道 " + std::to_string(channelNumber) + " 失败:" + reason;
}

std::string StatusFailedLine(int channelNumber, const std::string& reason) {
    return "通道 " + std::to_string(channelNumber) + " 状态异常:" + reason;
}

std::string BurnSucceededLine(int channelNumber) {
    return "通道 " + std::to_string(channelNumber) + " 烧录成功";
}

std::string BurnFailedLine(int channelNumber) {
    return "通道 " + std::to_string(channelNumber) + " 烧录失败";
}

std::string BurnInterruptedLine(int channelNumber) {
    return "通道 " + std::to_string(channelNumber) + " 烧录中断";
}

std::string UnexpectedReplyReason(int command) {
    return "Unexpected reply command " + std::to_string(command);
}
