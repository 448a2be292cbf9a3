<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutBox</name>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>关于 %1</source>
        <translation>About %1</translation>
    </message>
    <message>
        <source>关于 Qt</source>
        <translation>About Qt</translation>
    </message>
    <message>
        <source>&lt;h3&gt;%1&lt;/h3&gt;&lt;p&gt;版本 %2&lt;/p&gt;&lt;p&gt;局域网人脸识别门禁终端的调试工具&lt;/p&gt;</source>
        <translation>&lt;h3&gt;%1&lt;/h3&gt;&lt;p&gt;Version %2&lt;/p&gt;&lt;p&gt;Debugging tool for face-recognition access terminals on the local network&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>BatchDialog</name>
    <message>
        <source>等待中</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>被拒绝</source>
        <translation>Refused</translation>
    </message>
    <message>
        <source>无法连接</source>
        <translation>Unreachable</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>Timed out</translation>
    </message>
    <message>
        <source>回复无效</source>
        <translation>Bad reply</translation>
    </message>
    <message>
        <source>传输错误</source>
        <translation>Transport error</translation>
    </message>
    <message>
        <source>未发送</source>
        <translation>Not sent</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>批量操作</source>
        <translation>Batch operation</translation>
    </message>
    <message>
        <source>设置时间（本机时间）</source>
        <translation>Set clock (this computer&apos;s time)</translation>
    </message>
    <message>
        <source>设置回调Url（本机地址）</source>
        <translation>Set callback URLs (this computer&apos;s address)</translation>
    </message>
    <message>
        <source>设置参数</source>
        <translation>Set parameters</translation>
    </message>
    <message>
        <source>设置密码</source>
        <translation>Set password</translation>
    </message>
    <message>
        <source>重启设备</source>
        <translation>Restart device</translation>
    </message>
    <message>
        <source>远程开门</source>
        <translation>Open door remotely</translation>
    </message>
    <message>
        <source>删除记录</source>
        <translation>Delete records</translation>
    </message>
    <message>
        <source>查询人员</source>
        <translation>Find persons</translation>
    </message>
    <message>
        <source>创建人员和人脸（照片文件夹 + CSV）</source>
        <translation>Create persons with faces (photo folder + CSV)</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>运行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>重试失败</source>
        <translation>Retry failed</translation>
    </message>
    <message>
        <source>导出结果</source>
        <translation>Export results</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>信息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>耗时(ms)</source>
        <translation>Duration (ms)</translation>
    </message>
    <message>
        <source>批量结果</source>
        <translation>Batch results</translation>
    </message>
    <message>
        <source>终端：%1 台</source>
        <translation>Terminals: %1</translation>
    </message>
    <message>
        <source>每台终端的时钟设为本机当前时间。</source>
        <translation>Each terminal&apos;s clock is set to this computer&apos;s current time.</translation>
    </message>
    <message>
        <source>三个回调Url指向本机（按各终端所见的本机地址），端口 %1。</source>
        <translation>The three callback URLs point at this computer (its address as each terminal sees it), port %1.</translation>
    </message>
    <message>
        <source>新密码</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>每台终端的新密码</source>
        <translation>The new password for every terminal</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>照片文件夹</source>
        <translation>Photo folder</translation>
    </message>
    <message>
        <source>照片所在的文件夹</source>
        <translation>The folder that holds the photos</translation>
    </message>
    <message>
        <source>人员CSV</source>
        <translation>Persons CSV</translation>
    </message>
    <message>
        <source>id,name,photo，每行一人</source>
        <translation>id,name,photo, one person per line</translation>
    </message>
    <message>
        <source>无需填写。</source>
        <translation>Nothing to fill in.</translation>
    </message>
    <message>
        <source>请填写新密码。</source>
        <translation>Please enter the new password.</translation>
    </message>
    <message>
        <source>第 %1 行：%2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>人员CSV中没有可用的行。</source>
        <translation>The persons CSV has no usable line.</translation>
    </message>
    <message>
        <source>%1 人</source>
        <translation>%1 persons</translation>
    </message>
    <message>
        <source>以下行将被跳过：</source>
        <translation>These lines will be skipped:</translation>
    </message>
    <message>
        <source>没有可操作的终端：请在站点中添加终端。</source>
        <translation>No terminals to work on: add terminals to the site first.</translation>
    </message>
    <message>
        <source>对 %1 台终端执行“%2”？</source>
        <translation>Run &quot;%2&quot; on %1 terminals?</translation>
    </message>
    <message>
        <source>运行中…</source>
        <translation>Running…</translation>
    </message>
    <message>
        <source>完成：成功 %1，失败 %2，取消 %3</source>
        <translation>Done: %1 succeeded, %2 failed, %3 cancelled</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
</context>
<context>
    <name>CloudPage</name>
    <message>
        <source>应用</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>鉴权</source>
        <translation>Authenticate</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>设备序列号</source>
        <translation>Device serial</translation>
    </message>
    <message>
        <source>设备名称</source>
        <translation>Device name</translation>
    </message>
    <message>
        <source>设备tag</source>
        <translation>Device tag</translation>
    </message>
    <message>
        <source>目标设备序列号</source>
        <translation>Target device serial</translation>
    </message>
    <message>
        <source>设备创建</source>
        <translation>Create device</translation>
    </message>
    <message>
        <source>设备删除</source>
        <translation>Delete device</translation>
    </message>
    <message>
        <source>设备绑定</source>
        <translation>Bind device</translation>
    </message>
    <message>
        <source>设备禁用</source>
        <translation>Disable device</translation>
    </message>
    <message>
        <source>设备启用</source>
        <translation>Enable device</translation>
    </message>
    <message>
        <source>设备查询</source>
        <translation>Query device</translation>
    </message>
    <message>
        <source>设备同步</source>
        <translation>Sync device</translation>
    </message>
    <message>
        <source>设备授权人员</source>
        <translation>Authorized persons</translation>
    </message>
    <message>
        <source>设备列表查询</source>
        <translation>Query device list</translation>
    </message>
    <message>
        <source>设备销权人员</source>
        <translation>Revoke person</translation>
    </message>
    <message>
        <source>设备销权批量人员</source>
        <translation>Revoke persons (batch)</translation>
    </message>
    <message>
        <source>设备更新</source>
        <translation>Update device</translation>
    </message>
    <message>
        <source>设备重置</source>
        <translation>Reset device</translation>
    </message>
    <message>
        <source>设备升级</source>
        <translation>Upgrade device</translation>
    </message>
    <message>
        <source>设备授权人员复制</source>
        <translation>Copy authorized persons</translation>
    </message>
    <message>
        <source>开启设备模式</source>
        <translation>Start device mode</translation>
    </message>
    <message>
        <source>设备授权人员查询</source>
        <translation>Query authorized persons</translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>语音模式</source>
        <translation>Voice mode</translation>
    </message>
    <message>
        <source>1：不需要语音播报</source>
        <translation>1: No announcement</translation>
    </message>
    <message>
        <source>2：播报name</source>
        <translation>2: Announce name</translation>
    </message>
    <message>
        <source>100：自定义</source>
        <translation>100: Custom</translation>
    </message>
    <message>
        <source>语音模式自定义内容</source>
        <translation>Custom voice text</translation>
    </message>
    <message>
        <source>显示模式</source>
        <translation>Display mode</translation>
    </message>
    <message>
        <source>1：显示name</source>
        <translation>1: Show name</translation>
    </message>
    <message>
        <source>显示模式自定义内容</source>
        <translation>Custom display text</translation>
    </message>
    <message>
        <source>串口模式</source>
        <translation>Serial port mode</translation>
    </message>
    <message>
        <source>1：开门</source>
        <translation>1: Open door</translation>
    </message>
    <message>
        <source>2：不输出</source>
        <translation>2: No output</translation>
    </message>
    <message>
        <source>3：输出phone</source>
        <translation>3: Output phone</translation>
    </message>
    <message>
        <source>4：输出idNo</source>
        <translation>4: Output idNo</translation>
    </message>
    <message>
        <source>串口模式自定义内容</source>
        <translation>Custom serial output</translation>
    </message>
    <message>
        <source>识别距离</source>
        <translation>Recognition distance</translation>
    </message>
    <message>
        <source>0：无限制（默认）</source>
        <translation>0: Unlimited (default)</translation>
    </message>
    <message>
        <source>1：0.5米以内</source>
        <translation>1: Within 0.5 m</translation>
    </message>
    <message>
        <source>2：1米以内</source>
        <translation>2: Within 1 m</translation>
    </message>
    <message>
        <source>3：1.5米以内</source>
        <translation>3: Within 1.5 m</translation>
    </message>
    <message>
        <source>4：2米以内</source>
        <translation>4: Within 2 m</translation>
    </message>
    <message>
        <source>5：3米以内</source>
        <translation>5: Within 3 m</translation>
    </message>
    <message>
        <source>6：4米以内</source>
        <translation>6: Within 4 m</translation>
    </message>
    <message>
        <source>预览视频流</source>
        <translation>Preview video stream</translation>
    </message>
    <message>
        <source>1：正常（默认，RGB可视，红外不可视）</source>
        <translation>1: Normal (default: RGB visible, infrared hidden)</translation>
    </message>
    <message>
        <source>2：预览/可视</source>
        <translation>2: Preview, visible</translation>
    </message>
    <message>
        <source>3：不预览/不可视</source>
        <translation>3: No preview, hidden</translation>
    </message>
    <message>
        <source>设备名称显示类型</source>
        <translation>Device name display</translation>
    </message>
    <message>
        <source>1：显示应用名称</source>
        <translation>1: Application name</translation>
    </message>
    <message>
        <source>2：显示设备名称</source>
        <translation>2: Device name</translation>
    </message>
    <message>
        <source>3：显示应用名称+设备名称</source>
        <translation>3: Application and device name</translation>
    </message>
    <message>
        <source>设备LOGO素材Url</source>
        <translation>Device logo URL</translation>
    </message>
    <message>
        <source>识别记录阈值</source>
        <translation>Record threshold</translation>
    </message>
    <message>
        <source>陌生人识别</source>
        <translation>Stranger recognition</translation>
    </message>
    <message>
        <source>1：不识别陌生人</source>
        <translation>1: Ignore strangers</translation>
    </message>
    <message>
        <source>2：识别陌生人</source>
        <translation>2: Recognize strangers</translation>
    </message>
    <message>
        <source>设备UI方向</source>
        <translation>Screen orientation</translation>
    </message>
    <message>
        <source>1：横屏</source>
        <translation>1: Landscape</translation>
    </message>
    <message>
        <source>2：竖屏</source>
        <translation>2: Portrait</translation>
    </message>
    <message>
        <source>介绍</source>
        <translation>Introduction</translation>
    </message>
    <message>
        <source>短语</source>
        <translation>Slogan</translation>
    </message>
    <message>
        <source>识别时间间隔</source>
        <translation>Recognition interval</translation>
    </message>
    <message>
        <source>陌生人判定</source>
        <translation>Stranger threshold</translation>
    </message>
    <message>
        <source>查询设备配置</source>
        <translation>Query device settings</translation>
    </message>
    <message>
        <source>修改设备配置</source>
        <translation>Modify device settings</translation>
    </message>
    <message>
        <source>人员</source>
        <translation>Persons</translation>
    </message>
    <message>
        <source>人员ID</source>
        <translation>Person ID</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>身份证号</source>
        <translation>ID card number</translation>
    </message>
    <message>
        <source>人员录入</source>
        <translation>Add person</translation>
    </message>
    <message>
        <source>人员删除</source>
        <translation>Delete person</translation>
    </message>
    <message>
        <source>人员查询</source>
        <translation>Query person</translation>
    </message>
    <message>
        <source>人员设备受权</source>
        <translation>Authorize on device</translation>
    </message>
    <message>
        <source>人员设备销权</source>
        <translation>Revoke from device</translation>
    </message>
    <message>
        <source>人员授权设备查询</source>
        <translation>Query person&apos;s devices</translation>
    </message>
    <message>
        <source>人员更新</source>
        <translation>Update person</translation>
    </message>
    <message>
        <source>人员搜索</source>
        <translation>Search persons</translation>
    </message>
    <message>
        <source>人员设备批量销权</source>
        <translation>Batch revoke from devices</translation>
    </message>
    <message>
        <source>人脸照片</source>
        <translation>Face photos</translation>
    </message>
    <message>
        <source>照片ID</source>
        <translation>Photo ID</translation>
    </message>
    <message>
        <source>照片注册</source>
        <translation>Register photo</translation>
    </message>
    <message>
        <source>照片删除</source>
        <translation>Delete photo</translation>
    </message>
    <message>
        <source>照片查询</source>
        <translation>Query photos</translation>
    </message>
    <message>
        <source>照片状态查询</source>
        <translation>Query photo state</translation>
    </message>
    <message>
        <source>开启注册模式</source>
        <translation>Start registration mode</translation>
    </message>
    <message>
        <source>拍照注册</source>
        <translation>Capture registration</translation>
    </message>
    <message>
        <source>调整照片大小</source>
        <translation>Resize photo</translation>
    </message>
    <message>
        <source>选择照片</source>
        <translation>Choose photo</translation>
    </message>
    <message>
        <source>测试发送记录</source>
        <translation>Send test record</translation>
    </message>
    <message>
        <source>开启WEB服务</source>
        <translation>Start web service</translation>
    </message>
    <message>
        <source>信息</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>未知错误。</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>result:成功</source>
        <translation>result:success</translation>
    </message>
    <message>
        <source>result:失败</source>
        <translation>result:failure</translation>
    </message>
    <message>
        <source>准备重连...</source>
        <translation>Preparing to reconnect...</translation>
    </message>
</context>
<context>
    <name>ExchangeWords</name>
    <message>
        <source>完成</source>
        <translation>completed</translation>
    </message>
    <message>
        <source>错误状态码</source>
        <translation>error status</translation>
    </message>
    <message>
        <source>未发送</source>
        <translation>not sent</translation>
    </message>
    <message>
        <source>连接失败</source>
        <translation>connect failed</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>超过时限</source>
        <translation>deadline exceeded</translation>
    </message>
    <message>
        <source>回复过大</source>
        <translation>reply too large</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>对端中断</source>
        <translation>aborted by peer</translation>
    </message>
    <message>
        <source>服务器拒绝</source>
        <translation>server refused</translation>
    </message>
    <message>
        <source>协议错误</source>
        <translation>protocol error</translation>
    </message>
    <message>
        <source>本地错误</source>
        <translation>local error</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>success</translation>
    </message>
    <message>
        <source>被拒绝</source>
        <translation>refused</translation>
    </message>
    <message>
        <source>空回复</source>
        <translation>empty reply</translation>
    </message>
    <message>
        <source>回复无法读取</source>
        <translation>unreadable reply</translation>
    </message>
    <message>
        <source>已重新发送</source>
        <translation>resent</translation>
    </message>
    <message>
        <source>已接受</source>
        <translation>accepted</translation>
    </message>
    <message>
        <source>未找到</source>
        <translation>not found</translation>
    </message>
    <message>
        <source>已丢弃：时间或数量无法读取</source>
        <translation>dropped: unreadable time or count</translation>
    </message>
    <message>
        <source>正文超过上限</source>
        <translation>body over limit</translation>
    </message>
    <message>
        <source>繁忙：正文额度已用完</source>
        <translation>busy: body budget spent</translation>
    </message>
    <message>
        <source>已拒绝：请求行中有控制字符</source>
        <translation>refused: control character in the request line</translation>
    </message>
    <message>
        <source>已拒绝：不允许的方法</source>
        <translation>refused: method not allowed</translation>
    </message>
    <message>
        <source>已拒绝：请求头超过上限</source>
        <translation>refused: header block over limit</translation>
    </message>
    <message>
        <source>已拒绝：Content-Length 的值不一致</source>
        <translation>refused: differing Content-Length values</translation>
    </message>
    <message>
        <source>已拒绝：不支持的传输编码</source>
        <translation>refused: unsupported transfer coding</translation>
    </message>
    <message>
        <source>已拒绝：Content-Length 与 Transfer-Encoding 并存</source>
        <translation>refused: Content-Length with Transfer-Encoding</translation>
    </message>
    <message>
        <source>已拒绝：缺少长度</source>
        <translation>refused: length required</translation>
    </message>
    <message>
        <source>已拒绝：Content-Length 无效</source>
        <translation>refused: bad Content-Length</translation>
    </message>
    <message>
        <source>已拒绝：正文超过上限</source>
        <translation>refused: body over limit</translation>
    </message>
    <message>
        <source>已发送</source>
        <translation>sent</translation>
    </message>
    <message>
        <source>已接收</source>
        <translation>received</translation>
    </message>
    <message>
        <source>局域网</source>
        <translation>LAN</translation>
    </message>
    <message>
        <source>云平台</source>
        <translation>cloud</translation>
    </message>
    <message>
        <source>FTP</source>
        <translation>FTP</translation>
    </message>
    <message>
        <source>回调</source>
        <translation>callback</translation>
    </message>
    <message>
        <source>推送</source>
        <translation>push</translation>
    </message>
    <message>
        <source>发出</source>
        <translation>out</translation>
    </message>
    <message>
        <source>收到</source>
        <translation>in</translation>
    </message>
    <message>
        <source>未发送：%1</source>
        <translation>not sent: %1</translation>
    </message>
    <message>
        <source>只有控制台发出的局域网和云平台请求才能再次发送。</source>
        <translation>Only LAN and cloud requests of the console can be sent again.</translation>
    </message>
    <message>
        <source>请求正文在记录中被截短（超过 64 KiB），无法再次发送。</source>
        <translation>The request body was shortened in the log (over 64 KiB); it cannot be sent again.</translation>
    </message>
    <message>
        <source>未知的请求方法。</source>
        <translation>Unknown request method.</translation>
    </message>
    <message>
        <source>该记录没有 URL。</source>
        <translation>The entry has no URL.</translation>
    </message>
    <message>
        <source>请求正文含有 NUL 字节，无法写进 shell 命令。</source>
        <translation>The request body holds a NUL byte, which a shell command cannot carry.</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>[已截短：%1 / %2 字节]</source>
        <translation>[shortened: %1 of %2 bytes]</translation>
    </message>
    <message>
        <source>[%1 字节二进制数据]</source>
        <translation>[%1 bytes of binary data]</translation>
    </message>
</context>
<context>
    <name>FileMenu</name>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>LanguageMenu</name>
    <message>
        <source>视图</source>
        <translation>View</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>界面语言将在重新启动 FaceDesk 后切换。</source>
        <translation>The interface language changes when FaceDesk is restarted.</translation>
    </message>
</context>
<context>
    <name>SiteDock</name>
    <message>
        <source>%1 秒前</source>
        <translation>%1 s ago</translation>
    </message>
    <message>
        <source>%1 分钟前</source>
        <translation>%1 min ago</translation>
    </message>
    <message>
        <source>%1 小时前</source>
        <translation>%1 h ago</translation>
    </message>
    <message>
        <source>%1 天前</source>
        <translation>%1 days ago</translation>
    </message>
    <message>
        <source>第 %1 行：%2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>站点</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>添加到站点</source>
        <translation>Add to site</translation>
    </message>
    <message>
        <source>忽略</source>
        <translation>Ignore</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>最后在线</source>
        <translation>Last seen</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>最后结果</source>
        <translation>Last result</translation>
    </message>
    <message>
        <source>站点终端</source>
        <translation>Site terminals</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>保存修改</source>
        <translation>Save changes</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>导入CSV</source>
        <translation>Import CSV</translation>
    </message>
    <message>
        <source>导出CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>批量操作…</source>
        <translation>Batch operation…</translation>
    </message>
    <message>
        <source>站点文件有误：%1</source>
        <translation>The site file is damaged: %1</translation>
    </message>
    <message>
        <source>站点文件有误</source>
        <translation>The site file is damaged</translation>
    </message>
    <message>
        <source>站点未保存：%1</source>
        <translation>The site was not saved: %1</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>离线（%1）</source>
        <translation>Offline (%1)</translation>
    </message>
    <message>
        <source>未收到回调</source>
        <translation>No callback yet</translation>
    </message>
    <message>
        <source>无法添加：%1</source>
        <translation>Cannot add: %1</translation>
    </message>
    <message>
        <source>请先选择一台终端。</source>
        <translation>Please select a terminal first.</translation>
    </message>
    <message>
        <source>无法保存：%1</source>
        <translation>Cannot save: %1</translation>
    </message>
    <message>
        <source>从站点删除 %1 台终端？</source>
        <translation>Remove %1 terminals from the site?</translation>
    </message>
    <message>
        <source>导入：新增 %1 台，更新 %2 台。</source>
        <translation>Imported: %1 added, %2 updated.</translation>
    </message>
    <message>
        <source>未导入的行：</source>
        <translation>Lines not imported:</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>未登记的终端 %1（序列号 %2）发来心跳。</source>
        <translation>Unlisted terminal %1 (serial %2) sent a heartbeat.</translation>
    </message>
    <message>
        <source>终端 %1 的密码：</source>
        <translation>Password of the terminal %1:</translation>
    </message>
</context>
<context>
    <name>TfrmFaceOpenDemo</name>
    <message>
        <source>局域网版人脸机调试工具</source>
        <translation>LAN Face Terminal Debugging Tool</translation>
    </message>
    <message>
        <source>设备IP</source>
        <translation>Device IP</translation>
    </message>
    <message>
        <source>创建连接</source>
        <translation>Create connection</translation>
    </message>
    <message>
        <source>子网掩码</source>
        <translation>Subnet mask</translation>
    </message>
    <message>
        <source>设置IP</source>
        <translation>Set IP</translation>
    </message>
    <message>
        <source>网关</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>重启设备</source>
        <translation>Restart device</translation>
    </message>
    <message>
        <source>设置时间</source>
        <translation>Set time</translation>
    </message>
    <message>
        <source>DHCP 模式</source>
        <translation>DHCP mode</translation>
    </message>
    <message>
        <source>手动配置模式</source>
        <translation>Manual configuration</translation>
    </message>
    <message>
        <source>设备重置</source>
        <translation>Reset device</translation>
    </message>
    <message>
        <source>设备密码</source>
        <translation>Device password</translation>
    </message>
    <message>
        <source>原密码</source>
        <translation>Old password</translation>
    </message>
    <message>
        <source>新密码</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>设置密码</source>
        <translation>Set password</translation>
    </message>
    <message>
        <source>读取序列号</source>
        <translation>Read serial number</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>读序列号</source>
        <translation>Read serial</translation>
    </message>
    <message>
        <source>远程开门</source>
        <translation>Open door remotely</translation>
    </message>
    <message>
        <source>设备参数</source>
        <translation>Device parameters</translation>
    </message>
    <message>
        <source>设备名称</source>
        <translation>Device name</translation>
    </message>
    <message>
        <source>标语</source>
        <translation>Slogan</translation>
    </message>
    <message>
        <source>识别距离</source>
        <translation>Recognition distance</translation>
    </message>
    <message>
        <source>0：无限制</source>
        <translation>0: Unlimited</translation>
    </message>
    <message>
        <source>1：0.5 米以内</source>
        <translation>1: Within 0.5 m</translation>
    </message>
    <message>
        <source>2：1 米以内</source>
        <translation>2: Within 1 m</translation>
    </message>
    <message>
        <source>3：1.5 米以内</source>
        <translation>3: Within 1.5 m</translation>
    </message>
    <message>
        <source>4：2 米以内</source>
        <translation>4: Within 2 m</translation>
    </message>
    <message>
        <source>5：3 米以内</source>
        <translation>5: Within 3 m</translation>
    </message>
    <message>
        <source>6：4 米以内</source>
        <translation>6: Within 4 m</translation>
    </message>
    <message>
        <source>公司简介</source>
        <translation>Company introduction</translation>
    </message>
    <message>
        <source>识别分数</source>
        <translation>Recognition score</translation>
    </message>
    <message>
        <source>陌生人开关</source>
        <translation>Stranger switch</translation>
    </message>
    <message>
        <source>不识别</source>
        <translation>Do not recognize</translation>
    </message>
    <message>
        <source>识别</source>
        <translation>Recognize</translation>
    </message>
    <message>
        <source>识别间隔</source>
        <translation>Recognition interval</translation>
    </message>
    <message>
        <source>陌生人判断次数</source>
        <translation>Stranger judgement count</translation>
    </message>
    <message>
        <source>语音模式</source>
        <translation>Voice mode</translation>
    </message>
    <message>
        <source>1：不需要语音播报</source>
        <translation>1: No announcement</translation>
    </message>
    <message>
        <source>2：播报名字</source>
        <translation>2: Announce name</translation>
    </message>
    <message>
        <source>100：自定义</source>
        <translation>100: Custom</translation>
    </message>
    <message>
        <source>陌生人语音模式</source>
        <translation>Stranger voice mode</translation>
    </message>
    <message>
        <source>2：陌生人警报</source>
        <translation>2: Stranger alarm</translation>
    </message>
    <message>
        <source>语音自定义</source>
        <translation>Custom voice text</translation>
    </message>
    <message>
        <source>陌生人语音自定义</source>
        <translation>Custom stranger voice</translation>
    </message>
    <message>
        <source>显示模式</source>
        <translation>Display mode</translation>
    </message>
    <message>
        <source>1：显示名字</source>
        <translation>1: Show name</translation>
    </message>
    <message>
        <source>多人脸检测</source>
        <translation>Multi-face detection</translation>
    </message>
    <message>
        <source>识别多人脸</source>
        <translation>Recognize several faces</translation>
    </message>
    <message>
        <source>识别最大人脸</source>
        <translation>Recognize the largest face</translation>
    </message>
    <message>
        <source>显示自定义</source>
        <translation>Custom display text</translation>
    </message>
    <message>
        <source>照片防伪</source>
        <translation>Photo anti-spoofing</translation>
    </message>
    <message>
        <source>不带活体</source>
        <translation>Without liveness check</translation>
    </message>
    <message>
        <source>活体识别</source>
        <translation>Liveness recognition</translation>
    </message>
    <message>
        <source>串口模式</source>
        <translation>Serial port mode</translation>
    </message>
    <message>
        <source>1：开门</source>
        <translation>1: Open door</translation>
    </message>
    <message>
        <source>2：不输出</source>
        <translation>2: No output</translation>
    </message>
    <message>
        <source>3：输出人员 id</source>
        <translation>3: Output person ID</translation>
    </message>
    <message>
        <source>4：输出身份证/IC卡号</source>
        <translation>4: Output ID or IC card number</translation>
    </message>
    <message>
        <source>韦根输出</source>
        <translation>Wiegand output</translation>
    </message>
    <message>
        <source>输出卡号(WG26)</source>
        <translation>Card number (WG26)</translation>
    </message>
    <message>
        <source>输出人员ID(WG26)</source>
        <translation>Person ID (WG26)</translation>
    </message>
    <message>
        <source>输出卡号(WG34)</source>
        <translation>Card number (WG34)</translation>
    </message>
    <message>
        <source>输出人员ID(WG34)</source>
        <translation>Person ID (WG34)</translation>
    </message>
    <message>
        <source>串口自定义</source>
        <translation>Custom serial output</translation>
    </message>
    <message>
        <source>开门延时</source>
        <translation>Door open delay</translation>
    </message>
    <message>
        <source>设置参数</source>
        <translation>Set parameters</translation>
    </message>
    <message>
        <source>自动重启</source>
        <translation>Automatic restart</translation>
    </message>
    <message>
        <source>语音合成</source>
        <translation>Speech synthesis</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>On</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>门禁</source>
        <translation>Door access</translation>
    </message>
    <message>
        <source>输出用户ID</source>
        <translation>Output user ID</translation>
    </message>
    <message>
        <source>输出韦根信号</source>
        <translation>Output Wiegand signal</translation>
    </message>
    <message>
        <source>名字模式</source>
        <translation>Name mode</translation>
    </message>
    <message>
        <source>设置回调Url</source>
        <translation>Set callback URLs</translation>
    </message>
    <message>
        <source>识别回调Url</source>
        <translation>Recognition callback URL</translation>
    </message>
    <message>
        <source>设置识别回调</source>
        <translation>Set recognition callback</translation>
    </message>
    <message>
        <source>设备心跳Url</source>
        <translation>Heartbeat URL</translation>
    </message>
    <message>
        <source>设备心跳回调</source>
        <translation>Set heartbeat callback</translation>
    </message>
    <message>
        <source>拍照注册Url</source>
        <translation>Photo registration URL</translation>
    </message>
    <message>
        <source>设备注册回调</source>
        <translation>Set registration callback</translation>
    </message>
    <message>
        <source>开启监听服务</source>
        <translation>Start listening</translation>
    </message>
    <message>
        <source>人员管理</source>
        <translation>Person management</translation>
    </message>
    <message>
        <source>人员ID</source>
        <translation>Person ID</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>身份证/卡</source>
        <translation>ID / card</translation>
    </message>
    <message>
        <source>创建人员</source>
        <translation>Create person</translation>
    </message>
    <message>
        <source>更新人员</source>
        <translation>Update person</translation>
    </message>
    <message>
        <source>删除人员</source>
        <translation>Delete person</translation>
    </message>
    <message>
        <source>查询人员</source>
        <translation>Query person</translation>
    </message>
    <message>
        <source>查询人脸</source>
        <translation>Query faces</translation>
    </message>
    <message>
        <source>清空人脸</source>
        <translation>Clear faces</translation>
    </message>
    <message>
        <source>人脸照片</source>
        <translation>Face photo</translation>
    </message>
    <message>
        <source>人脸ID</source>
        <translation>Face ID</translation>
    </message>
    <message>
        <source>选择照片</source>
        <translation>Choose photo</translation>
    </message>
    <message>
        <source>设备拍照</source>
        <translation>Take photo on device</translation>
    </message>
    <message>
        <source>创建人脸</source>
        <translation>Create face</translation>
    </message>
    <message>
        <source>更新人脸</source>
        <translation>Update face</translation>
    </message>
    <message>
        <source>删除人脸</source>
        <translation>Delete face</translation>
    </message>
    <message>
        <source>时间段权限设置</source>
        <translation>Time-period permission</translation>
    </message>
    <message>
        <source>时段一：</source>
        <translation>Period 1:</translation>
    </message>
    <message>
        <source>时段一：结束</source>
        <translation>Period 1: end</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>时段二：</source>
        <translation>Period 2:</translation>
    </message>
    <message>
        <source>时段二：结束</source>
        <translation>Period 2: end</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>时段三：</source>
        <translation>Period 3:</translation>
    </message>
    <message>
        <source>时段三：结束</source>
        <translation>Period 3: end</translation>
    </message>
    <message>
        <source>有效期权限设置</source>
        <translation>Validity permission</translation>
    </message>
    <message>
        <source>有效期至：</source>
        <translation>Valid until:</translation>
    </message>
    <message>
        <source>有效期至：时间</source>
        <translation>Valid until: time</translation>
    </message>
    <message>
        <source>设置有效期</source>
        <translation>Set validity</translation>
    </message>
    <message>
        <source>删除有效期</source>
        <translation>Delete validity</translation>
    </message>
    <message>
        <source>修改Logo</source>
        <translation>Change logo</translation>
    </message>
    <message>
        <source>选择Logo图片</source>
        <translation>Choose logo picture</translation>
    </message>
    <message>
        <source>清除Logo</source>
        <translation>Clear logo</translation>
    </message>
    <message>
        <source>设置屏幕方向</source>
        <translation>Set screen orientation</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Orientation</translation>
    </message>
    <message>
        <source>横屏</source>
        <translation>Landscape</translation>
    </message>
    <message>
        <source>竖屏</source>
        <translation>Portrait</translation>
    </message>
    <message>
        <source>大屏显示模式及背景图配置</source>
        <translation>Big-screen mode and background</translation>
    </message>
    <message>
        <source>传统模式</source>
        <translation>Traditional mode</translation>
    </message>
    <message>
        <source>自定义模式</source>
        <translation>Custom mode</translation>
    </message>
    <message>
        <source>设置模式</source>
        <translation>Set mode</translation>
    </message>
    <message>
        <source>背景图(小于 1920×1080)</source>
        <translation>Background (smaller than 1920×1080)</translation>
    </message>
    <message>
        <source>选择背景图</source>
        <translation>Choose background</translation>
    </message>
    <message>
        <source>设置背景图</source>
        <translation>Set background</translation>
    </message>
    <message>
        <source>文字</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>设置大屏文字展示信息</source>
        <translation>Set big-screen text</translation>
    </message>
    <message>
        <source>记录照片</source>
        <translation>Record photo</translation>
    </message>
    <message>
        <source>信息</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>记录管理</source>
        <translation>Record management</translation>
    </message>
    <message>
        <source>每页条数</source>
        <translation>Records per page</translation>
    </message>
    <message>
        <source>页码</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>V2.9以前版本</source>
        <translation>Before V2.9</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Start time</translation>
    </message>
    <message>
        <source>结束时间</source>
        <translation>End time</translation>
    </message>
    <message>
        <source>查询记录</source>
        <translation>Query records</translation>
    </message>
    <message>
        <source>查询卡识别记录</source>
        <translation>Query card records</translation>
    </message>
    <message>
        <source>删除记录(时间段)</source>
        <translation>Delete records (time span)</translation>
    </message>
    <message>
        <source>      删除记录    （当前时间戳前）</source>
        <translation>Delete records (before now)</translation>
    </message>
    <message>
        <source>Tarsel设备测试</source>
        <translation>Tarsel device test</translation>
    </message>
    <message>
        <source>销毁连接</source>
        <translation>Destroy connection</translation>
    </message>
    <message>
        <source>%1 http服务已开启，端口%2</source>
        <translation>%1 HTTP service started, port %2</translation>
    </message>
    <message>
        <source>关闭监听服务</source>
        <translation>Stop listening</translation>
    </message>
    <message>
        <source>上一个请求尚未完成，请稍候再试。</source>
        <translation>The previous request has not finished; try again shortly.</translation>
    </message>
    <message>
        <source>未知错误。</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; 不是有效的整数</source>
        <translation>&quot;%1&quot; is not a valid whole number</translation>
    </message>
    <message>
        <source>无法写入文件 %1：%2</source>
        <translation>Cannot write the file %1: %2</translation>
    </message>
    <message>
        <source>无法列出记录：%1</source>
        <translation>Cannot list the records: %1</translation>
    </message>
    <message>
        <source>无法列出人脸：%1</source>
        <translation>Cannot list the faces: %1</translation>
    </message>
    <message>
        <source>%1 下载成功。</source>
        <translation>%1 downloaded.</translation>
    </message>
    <message>
        <source>请加载Logo图片！</source>
        <translation>Please load a logo picture!</translation>
    </message>
    <message>
        <source>请加载背景图片！</source>
        <translation>Please load a background picture!</translation>
    </message>
    <message>
        <source>请加载人脸照片！</source>
        <translation>Please load a face photo!</translation>
    </message>
    <message>
        <source>无法打开图片文件 %1：%2</source>
        <translation>Cannot open the picture file %1: %2</translation>
    </message>
    <message>
        <source>无法加载图片文件 %1：不是有效的图片</source>
        <translation>Cannot load the picture file %1: not a valid picture</translation>
    </message>
    <message>
        <source>识别记录：</source>
        <translation>Recognition record: </translation>
    </message>
    <message>
        <source>心跳：</source>
        <translation>Heartbeat: </translation>
    </message>
    <message>
        <source>注册回调：</source>
        <translation>Registration callback: </translation>
    </message>
    <message>
        <source>尚未创建连接，请先点击“创建连接”。</source>
        <translation>No connection yet: click “Create connection” first.</translation>
    </message>
    <message>
        <source>图片|*.jpg;*.jpeg;*.bmp</source>
        <translation>Pictures|*.jpg;*.jpeg;*.bmp</translation>
    </message>
    <message>
        <source>页面</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>设置与操作</source>
        <translation>Settings and operations</translation>
    </message>
</context>
<context>
    <name>facedesk::ExchangeTableModel</name>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>对端</source>
        <translation>Peer</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>耗时 (ms)</source>
        <translation>Duration (ms)</translation>
    </message>
</context>
<context>
    <name>facedesk::ExchangesDock</name>
    <message>
        <source>交换记录</source>
        <translation>Exchanges</translation>
    </message>
    <message>
        <source>筛选文字</source>
        <translation>Filter text</translation>
    </message>
    <message>
        <source>全部类型</source>
        <translation>All kinds</translation>
    </message>
    <message>
        <source>对端</source>
        <translation>Peer</translation>
    </message>
    <message>
        <source>对端筛选</source>
        <translation>Peer filter</translation>
    </message>
    <message>
        <source>只看失败</source>
        <translation>Failed only</translation>
    </message>
    <message>
        <source>显示敏感信息</source>
        <translation>Show secrets</translation>
    </message>
    <message>
        <source>交换记录列表</source>
        <translation>Exchange list</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Request</translation>
    </message>
    <message>
        <source>回复</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>复制为 curl 命令</source>
        <translation>Copy as curl</translation>
    </message>
    <message>
        <source>复制回复</source>
        <translation>Copy reply</translation>
    </message>
    <message>
        <source>重新发送</source>
        <translation>Resend</translation>
    </message>
    <message>
        <source>导出...</source>
        <translation>Export...</translation>
    </message>
    <message>
        <source>保存面板...</source>
        <translation>Save panel...</translation>
    </message>
    <message>
        <source>%1 条交换记录未写入磁盘：%2</source>
        <translation>%1 exchanges not written to disk: %2</translation>
    </message>
    <message>
        <source>已复制 curl 命令。</source>
        <translation>Copied the curl command.</translation>
    </message>
    <message>
        <source>回复是二进制数据，请导出该记录以保存。</source>
        <translation>The reply is binary data; export the entry to keep it.</translation>
    </message>
    <message>
        <source>已复制回复。</source>
        <translation>Copied the reply.</translation>
    </message>
    <message>
        <source>重新发送此请求？

%1 %2</source>
        <translation>Send this request again?

%1 %2</translation>
    </message>
    <message>
        <source>已重新发送，结果是最新的一条记录。</source>
        <translation>Resent; the result is the newest entry.</translation>
    </message>
    <message>
        <source>重新发送失败：%1</source>
        <translation>Resend failed: %1</translation>
    </message>
    <message>
        <source>没有可导出的交换记录。</source>
        <translation>There are no exchanges to export.</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>已导出 %1 条交换记录到 %2。</source>
        <translation>Exported %1 exchanges to %2.</translation>
    </message>
    <message>
        <source>文本 (*.txt)</source>
        <translation>Text (*.txt)</translation>
    </message>
    <message>
        <source>面板已保存到 %1。</source>
        <translation>Saved the panel to %1.</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>已复制 curl 命令，其中的敏感信息以 *** 代替（勾选“显示敏感信息”可复制原值）。</source>
        <translation>Copied the curl command with *** in place of its secrets (&quot;Show secrets&quot; copies them).</translation>
    </message>
    <message>
        <source>导出的文件中包含密码等敏感信息的原值吗？
选“否”则以 *** 代替。</source>
        <translation>Write passwords and other secrets into the file as they are?
With &quot;No&quot; they are written as ***.</translation>
    </message>
</context>
</TS>
