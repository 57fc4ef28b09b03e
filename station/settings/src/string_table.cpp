#include "station/settings/string_table.h"

#include <iterator>

namespace station {
namespace {

struct StringEntry {
  uint32_t id;
  const char* english;
  const char* traditional_chinese;
  const char* simplified_chinese;
};

// Dialogs add their texts here, one row per resource id, kept in id order.
constexpr StringEntry kStrings[] = {
    {IDS_SCAN, " Scan(&R)", " 掃描(&R)", " 扫描(&R)"},
    {IDS_SETTING, "Setting(&S)", "設定(&S)", "设置(&S)"},
    {IDS_FLASH_TYPE, "Flash Type:", "快閃記憶體類型:", "闪存类型:"},
    {IDS_SORTING_MODE, "Sorting Mode:", "分類模式:", "分类模式:"},
    {IDS_SORTING_LEVEL, "Sorting Level:", "分類等級:", "分类等级:"},
    {IDS_START, "Start(&A)", "開始(&A)", "开始(&A)"},
    {IDS_EXIT, "Exit", "離開", "退出"},
    {IDS_OK, "OK", "確定", "确定"},
    {IDS_CANCEL, "Cancel", "取消", "取消"},
    {IDS_MODE, "Mode:", "模式:", "模式:"},
    {IDS_ECC_SETTING, "ECC Setting:", "ECC 設定:", "ECC 设置:"},
    {IDS_CONFIG_HUB, "Config Hub", "設定集線器", "配置集线器"},
    {IDS_PASSWORD, "Password", "密碼", "密码"},
    {116, "Load Setting", "載入設定", "载入设置"},
    {117, "Save As", "另存新檔", "另存为"},
    {IDS_HIGH_LEVEL_FORMAT, "High Level Format", "高階格式化", "高级格式化"},
    {IDS_LOW_LEVEL_FORMAT, "Low Level Format", "低階格式化", "低级格式化"},
    {137, "Format", "格式化", "格式化"},
    {144, "Partition", "分割區", "分区"},
    {IDS_OPTIMUM, "Optimum:", "最佳化:", "优化:"},
    {150, "Sorting Only", "僅分類", "仅分类"},
    {IDS_PAGE, "Page", "頁面", "页面"},
    {IDS_NORMAL_SCAN, "Normal Scan", "一般掃描", "常规扫描"},
    {IDS_SECTOR, "Sector", "磁區", "扇区"},
    {IDS_SECTOR_DEBUG, "Sector(Debug)", "磁區(除錯)", "扇区(调试)"},
    {IDS_CAPACITY, "Capacity", "容量", "容量"},
    {IDS_PERFORMANCE, "Performance", "效能", "性能"},
    {IDS_STOP, "Stop", "停止", "停止"},
    {IDS_READ_ID, "Read ID", "讀取ID", "读取ID"},
    {IDS_HALF_SCAN, "Half Scan", "半掃描", "半扫描"},
    {177, "Edit", "編輯", "编辑"},
    {IDS_AUTODETECT, "Autodetect", "自動偵測", "自动检测"},
    {181, "Advance", "進階", "高级"},
    {IDS_READ_INFO, "Read Info", "讀取資訊", "读取信息"},
    {IDS_MODIFY, "Modify", "修改", "修改"},
    {IDS_WARNING, "Warning", "警告", "警告"},
    {IDS_PASSWORD_INPUT, "Password input", "輸入密碼", "输入密码"},
    {IDS_NEW_PASSWORD, "New password", "新密碼", "新密码"},
    {IDS_CONFIRM_PASSWORD, "Confirm password", "確認密碼", "确认密码"},
    {IDS_PASSWORD_SET, "Password set", "設定密碼", "设置密码"},
    {IDS_PASSWORD_ERROR, "Password error", "密碼錯誤", "密码错误"},
    {200, "Memory setting", "記憶體設定", "内存设置"},
    {202, "Customer info setting", "客戶資訊設定", "客户信息设置"},
    {IDS_LOW_LEVEL, "Low level", "低階", "低级"},
    {IDS_NEW, "New", "新品", "新品"},
    {IDS_PRODUCTED, "Producted", "已量產", "已量产"},
    {IDS_CLEAN, "Clean", "清除", "清除"},
    {IDS_CLEAN_NEW, "Clean+New", "清除+新品", "清除+新品"},
    {IDS_READ_PARAMETER, "Read Parameter", "讀取參數", "读取参数"},
};

}  // namespace

UiLanguage UiLanguageFromIndex(uint32_t index) {
  switch (index) {
    case 1:
      return UiLanguage::kTraditionalChinese;
    case 2:
      return UiLanguage::kSimplifiedChinese;
    default:
      return UiLanguage::kEnglish;
  }
}

uint16_t ResourceLanguageId(UiLanguage language) {
  switch (language) {
    case UiLanguage::kTraditionalChinese:
      return kLanguageIdTraditionalChinese;
    case UiLanguage::kSimplifiedChinese:
      return kLanguageIdSimplifiedChinese;
    case UiLanguage::kEnglish:
      break;
  }
  return kLanguageIdEnglish;
}

std::string LoadResourceString(uint32_t id, uint16_t language_id) {
  for (const StringEntry& entry : kStrings) {
    if (entry.id != id) continue;
    switch (language_id) {
      case kLanguageIdTraditionalChinese:
        return entry.traditional_chinese;
      case kLanguageIdSimplifiedChinese:
        return entry.simplified_chinese;
      default:
        return entry.english;
    }
  }
  return {};
}

std::string CStringTable::Load(uint32_t id) const {
  return LoadResourceString(id, ResourceLanguageId(language_));
}

}  // namespace station
