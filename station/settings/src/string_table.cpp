/*
 * Turns a resource id and a UI language into the text for a control, out of one constant table
 * that holds English, Traditional Chinese and Simplified Chinese side by side. A language index
 * becomes a UiLanguage, that becomes a 16-bit resource language id, and this id picks the column
 * once a linear search has found the row. A language that is not recognised falls back to English
 * at each of these steps, while an unknown string id gives an empty string. Nothing here changes
 * shared state, so the calls need no set order.
 */
#include "station/settings/string_table.h"

#include <iterator>

namespace station {
namespace {

// One row of the table. The rows are filled by position, and the three texts have the same type,
// so swapping two columns here or in a row still compiles and shows the wrong language. The
// pointers refer to string literals, which live as long as the program.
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
    {IDS_LOAD_SETTING, "Load Setting", "載入設定", "载入设置"},
    {IDS_SAVE_AS, "Save As", "另存新檔", "另存为"},
    {IDS_MANUFACTURER, "Manufacturer", "製造商", "制造商"},
    {IDS_PRODUCT_STRING, "Product String", "產品字串", "产品字符串"},
    {IDS_SN_START, "SN (Start)", "序號 (起始)", "序列号 (起始)"},
    {IDS_SN_END, "SN (End)", "序號 (結束)", "序列号 (结束)"},
    {IDS_DEVICE_ID, "Device ID", "裝置 ID", "设备 ID"},
    {IDS_HIGH_LEVEL_FORMAT, "High Level Format", "高階格式化", "高级格式化"},
    {IDS_LOW_LEVEL_FORMAT, "Low Level Format", "低階格式化", "低级格式化"},
    {IDS_FORCE_FLASH_ID, "Force Flash ID", "強制快閃記憶體 ID", "强制闪存 ID"},
    {IDS_CAPACITY_SETTING, "Capacity Setting", "容量設定", "容量设置"},
    {IDS_AUTO_CALCULATE, "Auto Calculate", "自動計算", "自动计算"},
    {IDS_BIN, "BIN", "分級", "分级"},
    {IDS_FIX_CAPACITY, "Fix Capacity", "固定容量", "固定容量"},
    {IDS_LED_SETTING, "LED Setting", "LED 設定", "LED 设置"},
    {IDS_IDLE_STATE, "IDLE State", "閒置狀態", "空闲状态"},
    {IDS_RW_STATE, "R/W State", "讀寫狀態", "读写状态"},
    {IDS_FORMAT, "Format", "格式", "格式"},
    {IDS_PARTITION, "Partition", "分割區", "分区"},
    {IDS_OPTIMUM, "Optimum:", "最佳化:", "优化:"},
    {IDS_SORTING_ONLY, "Sorting Only", "僅分類", "仅分类"},
    {IDS_PAGE, "Page", "頁面", "页面"},
    {IDS_NORMAL_SCAN, "Normal Scan", "一般掃描", "常规扫描"},
    {IDS_SECTOR, "Sector", "磁區", "扇区"},
    {IDS_SECTOR_DEBUG, "Sector(Debug)", "磁區(除錯)", "扇区(调试)"},
    {IDS_CAPACITY, "Capacity", "容量", "容量"},
    {IDS_PERFORMANCE, "Performance", "效能", "性能"},
    {IDS_MANUFACTURER_ID, "Manufacturer ID", "製造商 ID", "制造商 ID"},
    {IDS_STOP, "Stop", "停止", "停止"},
    {IDS_READ_ID, "Read ID", "讀取ID", "读取ID"},
    {IDS_HALF_SCAN, "Half Scan", "半掃描", "半扫描"},
    {IDS_EDIT, "Edit", "編輯", "编辑"},
    {IDS_AUTODETECT, "Autodetect", "自動偵測", "自动检测"},
    {IDS_ADVANCE, "Advance", "進階", "高级"},
    {IDS_READ_INFO, "Read Info", "讀取資訊", "读取信息"},
    {IDS_MODIFY, "Modify", "修改", "修改"},
    {IDS_WARNING, "Warning", "警告", "警告"},
    {IDS_PASSWORD_INPUT, "Password input", "輸入密碼", "输入密码"},
    {IDS_NEW_PASSWORD, "New password", "新密碼", "新密码"},
    {IDS_CONFIRM_PASSWORD, "Confirm password", "確認密碼", "确认密码"},
    {IDS_PASSWORD_SET, "Password set", "設定密碼", "设置密码"},
    {IDS_PASSWORD_ERROR, "Password error", "密碼錯誤", "密码错误"},
    {IDS_CHANNEL, "Channel:", "通道:", "通道:"},
    {IDS_TIMING_MODE, "Timing mode:", "時序模式:", "时序模式:"},
    {IDS_SCAN_TYPE, "Scan type:", "掃描類型:", "扫描类型:"},
    {IDS_ECC_TUNING, "ECC tuning:", "ECC 調整:", "ECC 调整:"},
    {IDS_MEMORY_SETTING, "Memory setting", "記憶體設定", "内存设置"},
    {IDS_CE, "CE:", "CE:", "CE:"},
    {IDS_CUSTOMER_INFO_SETTING, "Customer info setting", "客戶資訊設定", "客户信息设置"},
    {IDS_CUSTOMER_INFORMATION, "Customer information", "客戶資訊", "客户信息"},
    {IDS_SERIAL_NUMBER_SETTING, "Serial number setting", "序號設定", "序列号设置"},
    {IDS_NO_SN, "No SN", "無序號", "无序列号"},
    {IDS_RANDOM, "Random", "隨機", "随机"},
    {IDS_FIXED, "Fixed", "固定", "固定"},
    {IDS_INCREASE, "Increase", "遞增", "递增"},
    {IDS_LOW_LEVEL, "Low level", "低階", "低级"},
    {IDS_NEW, "New", "新品", "新品"},
    {IDS_PRODUCTED, "Producted", "已量產", "已量产"},
    {IDS_CLEAN, "Clean", "清除", "清除"},
    {IDS_CLEAN_NEW, "Clean+New", "清除+新品", "清除+新品"},
    {IDS_REMOVABLE, "Removable", "抽取式", "可移动"},
    {IDS_FIX, "FIX", "固定式", "固定式"},
    {IDS_ENCRYPTION, "Encryption", "加密", "加密"},
    {IDS_FIRST_PARTITION_SETTING, "First Partition Setting", "第一分割區設定", "第一分区设置"},
    {IDS_SECOND_PARTITION_SETTING, "Second Partition Setting", "第二分割區設定", "第二分区设置"},
    {IDS_LABEL, "Label", "標籤", "卷标"},
    {IDS_ENABLE_SECOND_PARTITION, "Enable Second Partition", "啟用第二分割區", "启用第二分区"},
    {IDS_COPY_FILE, "Copy File", "複製檔案", "复制文件"},
    {IDS_ISO_FILE, "ISO File", "ISO 檔案", "ISO 文件"},
    {IDS_WRITE_PROTECT, "Wrtie Protect", "防寫", "写保护"},
    {IDS_CAPACITY_PERCENT, "Capacity Percent", "容量百分比", "容量百分比"},
    {IDS_MEDIA_MODE, "Mode", "模式", "模式"},
    {IDS_READ_PARAMETER, "Read Parameter", "讀取參數", "读取参数"},
    {IDS_SMART_CAPACITY, "Smart capacity calculate", "智慧容量計算", "智能容量计算"},
    {IDS_MAC_INCREASE, "MAC + Increse", "MAC + 遞增", "MAC + 递增"},
};

}  // namespace

// Accepts any number: 1 and 2 pick the Chinese variants, everything else is English. So 2 gives
// Simplified Chinese, while 0 and 7 both give English, and a negative value converted to uint32_t
// is a large number that ends there too.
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

// Has no default label, so a compiler that checks enum switches can point out a newly added
// language without a case here.
uint16_t ResourceLanguageId(UiLanguage language) {
  switch (language) {
    case UiLanguage::kTraditionalChinese:
      return kLanguageIdTraditionalChinese;
    case UiLanguage::kSimplifiedChinese:
      return kLanguageIdSimplifiedChinese;
    case UiLanguage::kEnglish:
      break;
  }
  // Reached for English and for a UiLanguage value that matches no enumerator. Without this return
  // such a value would run off the end of the function, which is undefined behaviour.
  return kLanguageIdEnglish;
}

// Searches from the top and returns from the first row with the id, so a second row with the same
// id would never be used. The search does not depend on the rows being in id order. The result is
// a copy that the caller owns. For example, IDS_STOP with the Simplified Chinese id gives "停止",
// and with an id that has no case below it gives "Stop".
std::string LoadResourceString(uint32_t id, uint16_t language_id) {
  for (const StringEntry& entry : kStrings) {
    if (entry.id != id) continue;
    // Each branch returns, so the loop never goes on past the matching row.
    switch (language_id) {
      case kLanguageIdTraditionalChinese:
        return entry.traditional_chinese;
      case kLanguageIdSimplifiedChinese:
        return entry.simplified_chinese;
      // Takes the English id and any other language id alike, so a row that exists always gives a
      // text.
      default:
        return entry.english;
    }
  }
  // No row has this id. As no row holds an empty text, an empty result means the id is missing
  // from the table.
  return {};
}

// Reads language_ on each call. A text fetched earlier is a separate copy and keeps the language
// it was loaded in.
std::string CStringTable::Load(uint32_t id) const {
  return LoadResourceString(id, ResourceLanguageId(language_));
}

}  // namespace station
