import './styles/fonts.css';
import './styles/theme.css';
import './styles/app.css';
import './styles/playback.css';
import { startCrashBridge, startPage } from './app/start';

const root = document.getElementById('root');
startCrashBridge(window.location.search);
if (root) void startPage(root, window.location.search);
