<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>LabellingSession</name>
    <message>
        <source>没有图片了</source>
        <translation>No more pictures</translation>
    </message>
    <message>
        <source>系统提示</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>Launch</name>
    <message>
        <source>另一进程</source>
        <translation>another process</translation>
    </message>
    <message>
        <source>运行目录无法加锁：%1
%2</source>
        <translation>The run directory cannot be locked: %1
%2</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>另一个窗口</source>
        <translation>another window</translation>
    </message>
    <message>
        <source>命令 sorvane suggest</source>
        <translation>the command sorvane suggest</translation>
    </message>
    <message>
        <source>运行目录已被%1使用（进程 %2）：
%3</source>
        <translation>The run directory is in use by %1 (process %2):
%3</translation>
    </message>
    <message>
        <source>运行目录已被%1使用：
%2</source>
        <translation>The run directory is in use by %1:
%2</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>载入状态：</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>未载入</source>
        <translation>Not loaded</translation>
    </message>
    <message>
        <source>总样本</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>已处理</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>清除断点</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>上一张</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>样本路径：</source>
        <translation>Samples:</translation>
    </message>
    <message>
        <source>下一张</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>载入</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>选择样本文件夹（Ctrl+O）</source>
        <translation>Choose a sample folder (Ctrl+O)</translation>
    </message>
    <message>
        <source>最近载入的文件夹（Alt+↓），选择文件夹（Ctrl+O），导出标签文件（Ctrl+E）</source>
        <translation>Folders loaded recently (Alt+↓), choose a folder (Ctrl+O), export the label file (Ctrl+E)</translation>
    </message>
    <message>
        <source>上一张（← / Page Up / A）</source>
        <translation>Previous (← / Page Up / A)</translation>
    </message>
    <message>
        <source>下一张：保存本张并显示下一张（→ / Page Down / D）</source>
        <translation>Next: save this sample and show the next one (→ / Page Down / D)</translation>
    </message>
    <message>
        <source>载入（在样本路径框中按 Enter）</source>
        <translation>Load (or Enter in the path box)</translation>
    </message>
    <message>
        <source>清除断点：从第一张重新计数（无快捷键，以免误按）</source>
        <translation>Reset: count again from the first sample (no key, so that it is never pressed by mistake)</translation>
    </message>
    <message>
        <source>转到</source>
        <translation>Go to</translation>
    </message>
    <message>
        <source>样本序号（1 – %1）：</source>
        <translation>Sample number (1 – %1):</translation>
    </message>
    <message>
        <source>选择样本文件夹</source>
        <translation>Choose a sample folder</translation>
    </message>
    <message>
        <source>（还没有载入过文件夹）</source>
        <translation>(no folder loaded yet)</translation>
    </message>
    <message>
        <source>选择文件夹…</source>
        <translation>Choose a folder…</translation>
    </message>
    <message>
        <source>导出标签文件…</source>
        <translation>Export the label file…</translation>
    </message>
    <message>
        <source>制表符分隔的文本 (*.tsv)</source>
        <translation>Tab-separated values (*.tsv)</translation>
    </message>
    <message>
        <source>JSON 行 (*.jsonl)</source>
        <translation>JSON Lines (*.jsonl)</translation>
    </message>
    <message>
        <source>逗号分隔的文本 (*.csv)</source>
        <translation>Comma-separated values (*.csv)</translation>
    </message>
    <message>
        <source>导出标签文件</source>
        <translation>Export the label file</translation>
    </message>
    <message>
        <source>✗ 导出失败</source>
        <translation>✗ Export failed</translation>
    </message>
    <message>
        <source>导出失败：%1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message numerus="yes">
        <source>✓ 已导出 %n 个</source>
        <translation>
            <numerusform>✓ %n exported</numerusform>
            <numerusform>✓ %n exported</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已导出 %n 个标签到 %1</source>
        <translation>
            <numerusform>%n label exported to %1</numerusform>
            <numerusform>%n labels exported to %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个标签不是 UTF-8，未导出：%1</source>
        <translation>
            <numerusform>%n label is not UTF-8 and was left out: %1</numerusform>
            <numerusform>%n labels are not UTF-8 and were left out: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>重新加载</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>选择或拖入一个样本文件夹（Ctrl+O）
或输入路径后按 Enter</source>
        <translation>Choose or drop a sample folder (Ctrl+O)
or type its path and press Enter</translation>
    </message>
    <message>
        <source>Z：在原始大小与放大适配之间切换</source>
        <translation>Z: switch between the natural size and the magnified view</translation>
    </message>
    <message>
        <source>切换大小写（%1）；F2 或双击：编辑整个标签</source>
        <translation>Switch the case (%1); F2 or a double click: edit the whole label</translation>
    </message>
    <message>
        <source>标签超过六个字符，按钮只显示前六个：%1
%2</source>
        <translation>The label is longer than six characters; the buttons show its first six: %1
%2</translation>
    </message>
    <message>
        <source>正在载入</source>
        <translation>Loading</translation>
    </message>
    <message>
        <source>载入成功</source>
        <translation>Loaded</translation>
    </message>
    <message>
        <source>未载入 %1：%2</source>
        <translation>Not loaded: %1: %2</translation>
    </message>
    <message>
        <source>%1：%2（%3）</source>
        <translation>%1: %2 (%3)</translation>
    </message>
    <message numerus="yes">
        <source>%n 个子文件夹无法读取</source>
        <translation>
            <numerusform>%n subfolder cannot be read</numerusform>
            <numerusform>%n subfolders cannot be read</numerusform>
        </translation>
    </message>
    <message>
        <source>未保存：%1</source>
        <translation>Not saved: %1</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>无法显示此样本：%1</source>
        <translation>This sample cannot be shown: %1</translation>
    </message>
    <message>
        <source>断点未存</source>
        <translation>Resume point not saved</translation>
    </message>
    <message>
        <source>断点未能保存（%1）</source>
        <translation>The resume point could not be saved (%1)</translation>
    </message>
    <message>
        <source>断点无法读取</source>
        <translation>Resume point unreadable</translation>
    </message>
    <message>
        <source>断点文件无法读取（%1），不会被覆盖：修复该文件后重新载入，或按“清除断点”从 0 开始</source>
        <translation>The resume file cannot be read (%1) and is not overwritten: fix it and load again, or press “Reset” to start from 0</translation>
    </message>
    <message>
        <source>此样本已按当前标签保存</source>
        <translation>This sample is saved under the label shown</translation>
    </message>
    <message>
        <source>本张的标签修改未能保存（见状态栏）。仍要退出并放弃修改吗？</source>
        <translation>The changed label of this sample could not be saved (see the status bar). Quit anyway and lose the change?</translation>
    </message>
    <message>
        <source>断点保存失败：%1</source>
        <translation>The resume point could not be saved: %1</translation>
    </message>
    <message>
        <source>把握 %1%</source>
        <translation>%1% sure</translation>
    </message>
    <message>
        <source>建议已改动文件名中的大小写（%1）
</source>
        <translation>Suggested: the case differs from the file name (%1)
</translation>
    </message>
    <message>
        <source>建议已改动文件名中的大小写，但没有把握（%1）
</source>
        <translation>Suggested: the case differs from the file name, but it is not sure (%1)
</translation>
    </message>
    <message>
        <source>保留文件名中的大小写，但没有把握（%1）
</source>
        <translation>The file name&apos;s case is kept, but it is not sure (%1)
</translation>
    </message>
    <message>
        <source>学习中 %1%</source>
        <translation>Learn %1%</translation>
    </message>
    <message>
        <source>建议引擎正在从已保存的样本中学习大小写</source>
        <translation>The suggestion engine is learning the letter case from the saved samples</translation>
    </message>
    <message>
        <source>待查 %1</source>
        <translation>To check %1</translation>
    </message>
    <message>
        <source>载入成功；建议引擎对 %1 张未保存的样本没有把握（S 或 Shift+→ 跳到最没有把握的一张），对 %2 张有把握（Ctrl+Shift+Enter 全部接受）</source>
        <translation>Loaded; the suggestion engine is not sure of %1 unsaved samples (S or Shift+→ goes to the one it doubts most) and sure of %2 (Ctrl+Shift+Enter accepts them all)</translation>
    </message>
    <message>
        <source>建议引擎未安装。安装 sorvane-assist 软件包后，Sorvane 会从你的更正中学习每个字母的大小写，在你查看之前填好按钮，并标出它没有把握的字母：S 或 Shift+→ 跳到它最没有把握的样本，Ctrl+Shift+Enter 保存全部有把握的建议。</source>
        <translation>The suggestion engine is not installed. With the sorvane-assist package, Sorvane learns each letter&apos;s case from your corrections, sets the buttons before you look and marks the letters it is not sure of: S or Shift+→ goes to the sample it doubts most, Ctrl+Shift+Enter saves every sure suggestion.</translation>
    </message>
    <message>
        <source>没有待查的样本了</source>
        <translation>No doubtful samples left</translation>
    </message>
    <message>
        <source>没有有把握而未保存的样本</source>
        <translation>No unsaved samples the engine is sure of</translation>
    </message>
    <message>
        <source>正在保存有把握的建议…</source>
        <translation>Saving the sure suggestions…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1 张未能保存：%2</source>
        <translation>%1 could not be saved: %2</translation>
    </message>
    <message>
        <source>图片像是 %1</source>
        <translation>Picture reads %1</translation>
    </message>
    <message>
        <source>建议引擎读出的文字与标签不只是大小写不同：%1（标签未改动）</source>
        <translation>The suggestion engine reads a text that differs from the label beyond case: %1 (the label is unchanged)</translation>
    </message>
    <message>
        <source>同一图片另有标签 %1</source>
        <translation>Same picture saved as %1</translation>
    </message>
    <message>
        <source>同一图片已按另一标签保存：%1</source>
        <translation>The same picture is saved under another label: %1</translation>
    </message>
    <message>
        <source>再存 %1 张</source>
        <translation>%1 to save</translation>
    </message>
    <message>
        <source>建议引擎从你保存的样本中学习大小写，有 %1 张已保存的样本后开始提出建议</source>
        <translation>The suggestion engine learns letter case from the samples you save; it starts proposing once %1 samples are saved</translation>
    </message>
    <message>
        <source>请多保存</source>
        <translation>Save more</translation>
    </message>
    <message>
        <source>建议引擎留出一些已保存的样本来检验自己，它读这些样本不比猜测好，所以暂不提出建议；每多保存 %1 张它会再学习一次</source>
        <translation>The suggestion engine checks itself on some saved samples it keeps aside and reads them no better than a guess, so it proposes nothing yet; it learns again after every %1 more saved samples</translation>
    </message>
    <message>
        <source>建议引擎：%1</source>
        <translation>Suggestion engine: %1</translation>
    </message>
    <message>
        <source>学习失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>模型文件未使用（%1），保留原处；建议引擎从头学习</source>
        <translation>Model file not used (%1), left in place; the suggestion engine learns from scratch</translation>
    </message>
    <message>
        <source>模型文件未通过检查（%1），已改名为 %2；建议引擎从头学习</source>
        <translation>Model file failed its checks (%1) and was renamed to %2; the suggestion engine learns from scratch</translation>
    </message>
    <message>
        <source>抽查：%1 张无误，%2 张有错</source>
        <translation>Spot checks: %1 confirmed, %2 wrong</translation>
    </message>
    <message>
        <source>抽查发现有把握的字母出错：建议引擎再次学习之前，它的建议都算没有把握，Ctrl+Shift+Enter 不保存任何样本</source>
        <translation>A spot check found a sure letter wrong: until the suggestion engine learns again, none of its proposals counts as sure, and Ctrl+Shift+Enter saves nothing</translation>
    </message>
    <message>
        <source>抽查发现有把握的字母出错，建议引擎再次学习之前不接受任何建议</source>
        <translation>A spot check found a sure letter wrong: no proposal is accepted until the suggestion engine learns again</translation>
    </message>
    <message>
        <source>抽查</source>
        <translation>Spot check</translation>
    </message>
    <message>
        <source>抽查：建议引擎对这张样本有把握，请核对每个字母后按 → 或 S 保存。改动任何字母都会收回“有把握”，直到建议引擎再次学习</source>
        <translation>Spot check: the suggestion engine is sure of this sample. Check every letter, then press → or S to save. Changing any letter withdraws “sure” until the suggestion engine learns again</translation>
    </message>
</context>
<context>
    <name>Problems</name>
    <message>
        <source>文件夹不存在</source>
        <translation>No such folder</translation>
    </message>
    <message>
        <source>不是文件夹</source>
        <translation>Not a folder</translation>
    </message>
    <message>
        <source>无权读取</source>
        <translation>No permission</translation>
    </message>
    <message>
        <source>无法读取</source>
        <translation>Unreadable</translation>
    </message>
    <message>
        <source>标签不能为空</source>
        <translation>The label cannot be empty</translation>
    </message>
    <message>
        <source>标签不能含“_”</source>
        <translation>The label cannot hold “_”</translation>
    </message>
    <message>
        <source>标签不能含“/”</source>
        <translation>The label cannot hold “/”</translation>
    </message>
    <message>
        <source>标签不能含控制字符</source>
        <translation>The label cannot hold a control character</translation>
    </message>
    <message>
        <source>标签过长</source>
        <translation>Label too long</translation>
    </message>
    <message>
        <source>MD5不可用</source>
        <translation>No MD5</translation>
    </message>
    <message>
        <source>无法解码</source>
        <translation>Cannot decode</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>Disk full</translation>
    </message>
    <message>
        <source>超出配额</source>
        <translation>Over quota</translation>
    </message>
    <message>
        <source>文件过大</source>
        <translation>File too large</translation>
    </message>
    <message>
        <source>无权写入</source>
        <translation>No write permission</translation>
    </message>
    <message>
        <source>只读磁盘</source>
        <translation>Read-only disk</translation>
    </message>
    <message>
        <source>名称被占用</source>
        <translation>Name taken</translation>
    </message>
    <message>
        <source>读写错误</source>
        <translation>I/O error</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>Write failed</translation>
    </message>
    <message>
        <source>不是图片</source>
        <translation>Not a picture</translation>
    </message>
    <message>
        <source>文件不完整</source>
        <translation>File cut short</translation>
    </message>
    <message>
        <source>图片过大</source>
        <translation>Picture too large</translation>
    </message>
    <message>
        <source>格式不支持</source>
        <translation>Unsupported format</translation>
    </message>
    <message>
        <source>文件损坏</source>
        <translation>File damaged</translation>
    </message>
    <message>
        <source>无法读取此样本（%1）；排除原因后按“下一张”重试，或用 Ctrl+G 跳过</source>
        <translation>This sample cannot be read (%1): remove the cause and press “Next” to try again, or skip it with Ctrl+G</translation>
    </message>
    <message>
        <source>无标签 — F2 输入</source>
        <translation>No label — F2 to type one</translation>
    </message>
    <message>
        <source>文件名没有给出标签：按 F2 输入标签后再按“下一张”</source>
        <translation>The file name gives no label: press F2, type one, then press “Next”</translation>
    </message>
    <message>
        <source>标签过长，输出文件名会超过 255 字节：按 F2 缩短</source>
        <translation>The label is too long: the output&apos;s file name would pass 255 bytes. Press F2 to shorten it</translation>
    </message>
    <message>
        <source>不是模型文件</source>
        <translation>Not a model file</translation>
    </message>
    <message>
        <source>权重不是有限数</source>
        <translation>A weight is not a finite number</translation>
    </message>
    <message>
        <source>为其他图片或字符而训练</source>
        <translation>Trained for other pictures or characters</translation>
    </message>
    <message>
        <source>由更新版本写入</source>
        <translation>Written by a newer version</translation>
    </message>
    <message>
        <source>从另一个基础网络训练而来</source>
        <translation>Trained from another base network</translation>
    </message>
    <message>
        <source>没有能读取的、标签只含字母和数字的图片</source>
        <translation>No picture with a label of letters and digits could be read</translation>
    </message>
    <message>
        <source>无法创建 %1（%2）</source>
        <translation>Cannot create %1 (%2)</translation>
    </message>
    <message>
        <source>无法保存模型 %1（%2）</source>
        <translation>Cannot save the model %1 (%2)</translation>
    </message>
    <message>
        <source>模型文件 %1 由更新版本写入，保留原处；新模型未保存</source>
        <translation>The model file %1 was written by a newer version and is kept; the new model is not saved</translation>
    </message>
    <message>
        <source>模型文件 %1 未通过检查，且无法改名；新模型未保存</source>
        <translation>The model file %1 failed its checks and cannot be renamed; the new model is not saved</translation>
    </message>
    <message>
        <source>没有可供重新学习的模型</source>
        <translation>No model to relearn from</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>运行时出错!<byte value="xd"/>
<byte value="xd"/>
错误信息：载入启动窗口失败<byte value="xd"/>
</source>
        <translation>A run-time error occurred!<byte value="xd"/>
<byte value="xd"/>
Error: the start window could not be loaded<byte value="xd"/>
</translation>
    </message>
</context>
</TS>
